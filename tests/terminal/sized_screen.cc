/*
 * Writes settings naming a daemon URL, then launches the program on a pseudo-terminal that the
 * fixture keeps for the test to drive.
 */
#include "tests/terminal/sized_screen.h"

#include "tests/support/paths.h"
#include "tests/support/settings.h"

namespace terminal {

bool Cooked(const termios& mode) {
  // All three local flags must be set at once: a live screen's ICANON and ISIG without ECHO gives
  // false.
  return (mode.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG) && (mode.c_iflag & ICRNL) != 0;
}

void SizedScreenTest::StartSized(int cols, std::vector<std::string> daemon_args, std::string scenario) {
  auto started = testsupport::StandinDaemon::Start(std::move(daemon_args), std::move(scenario));
  ASSERT_TRUE(started.has_value()) << started.error().message;
  daemon.emplace(std::move(*started));
  ASSERT_NO_FATAL_FAILURE(StartProgramSized(cols, daemon->BaseUrl()));
}

void SizedScreenTest::StartProgramSized(int cols, const std::string& url) {
  auto wrote = testsupport::WriteSettings(home.path(), url, "");
  ASSERT_TRUE(wrote.has_value()) << wrote.error().message;
  testsupport::PtySession::Options options;
  options.argv = launcher;
  // Appended last, so a launcher of /bin/sh, -c and a script receives the program's path as $0.
  options.argv.push_back(testsupport::ZorvaCliPath());
  options.env = testsupport::ProgramEnv(home.path());
  options.separate_stderr = true;
  options.cols = cols;
  options.watch_mode = true;
  auto session = testsupport::PtySession::Start(options);
  ASSERT_TRUE(session.has_value()) << session.error().message;
  pty.emplace(std::move(*session));
}

}  // namespace terminal
