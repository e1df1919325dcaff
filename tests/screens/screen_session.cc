/*
 * Runs the program on a pseudo-terminal and lets tests drive and watch it. Start brings up the
 * daemon first, because the settings written into `home` need its base URL; Launch then runs the
 * program on those settings. The later steps work on output positions: take a mark, send keys with
 * Pick, then wait for text after that mark. ChosenLine and RowLine build the bytes to look for,
 * and Catches reads the program's signal handling from /proc.
 */
#include "tests/screens/screen_session.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/paths.h"
#include "tests/support/settings.h"

namespace screens {

std::string ChosenLine(std::string_view text) {
  std::string line = "\x1b[2K\r\x1b[32m" + std::string(kGoodMark) + " \x1b[2m" + std::string(text);
  // Text that already ends in a reset, such as one closing with kGoodMark, gets no second one.
  if (!text.ends_with("\x1b[0m")) line += "\x1b[0m";
  return line;
}

std::string RowLine(std::string_view text, bool highlighted) {
  std::string line = "\x1b[2K\r  ";
  if (!highlighted) return line + "  " + std::string(text);
  line += "\x1b[1m\xe2\x96\xb8\x1b[0m \x1b[4m";
  line += text;
  if (!text.ends_with("\x1b[0m")) line += "\x1b[0m";
  return line;
}

void ScreenTest::Start(std::vector<std::string> daemon_args, std::string scenario) {
  auto started = testsupport::StandinDaemon::Start(std::move(daemon_args), std::move(scenario));
  ASSERT_TRUE(started.has_value()) << started.error().message;
  daemon.emplace(std::move(*started));
  StartProgram(daemon->BaseUrl());
}

void ScreenTest::StartProgram(const std::string& url) {
  auto wrote = testsupport::WriteSettings(home.path(), url, "");
  ASSERT_TRUE(wrote.has_value()) << wrote.error().message;
  // A failed ASSERT inside Launch returns from Launch alone; the wrapper makes StartProgram stop
  // as well.
  ASSERT_NO_FATAL_FAILURE(Launch(pty));
}

void ScreenTest::Launch(std::optional<testsupport::PtySession>& into) {
  testsupport::PtySession::Options options;
  options.argv = {testsupport::ZorvaCliPath()};
  options.env = testsupport::ProgramEnv(home.path());
  options.separate_stderr = true;
  auto session = testsupport::PtySession::Start(options);
  ASSERT_TRUE(session.has_value()) << session.error().message;
  into.emplace(std::move(*session));
}

std::vector<testsupport::StandinDaemon::Request> ScreenTest::RequestsWith(
    std::string_view method) const {
  std::vector<testsupport::StandinDaemon::Request> with;
  auto requests = daemon->Requests();
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the result stays empty.
  EXPECT_TRUE(requests.has_value()) << requests.error().message;
  if (!requests) return with;
  for (auto& r : *requests) {
    if (r.method == method) with.push_back(std::move(r));
  }
  return with;
}

bool ScreenTest::WaitForMenu(std::size_t from, Wait kind) {
  if (!pty->WaitFor("Function Select: ", from, Patience(kind))) return false;
  return pty->WaitFor("Exit\r\n", from, Patience());
}

void ScreenTest::Pick(int down) { pty->Send(std::string(static_cast<std::size_t>(down), 'j') + "\r"); }

void ScreenTest::OpenLatencyTest(std::string_view group, std::size_t& picked) {
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitForPlain("Proxy Mode: ", from, Patience())) << pty->Output().substr(from);
  // Taken before the key is sent, so that even a fast redraw falls after the mark.
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitForPlain(std::string(group) + ": ", from, Patience())) << pty->Output().substr(from);
  picked = pty->Mark();
  Pick(0);
}

std::optional<int> ScreenTest::Exit() { return pty->WaitExit(Patience()); }

bool ScreenTest::Catches(int signo) const {
  std::ifstream status("/proc/" + std::to_string(pty->pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("SigCgt:")) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // Bit signo - 1 stands for signo: for SIGINT, which is 2, a mask of 0x2 gives (2 >> 1) & 1 =
    // 1.
    return (mask >> (signo - 1)) & 1;
  }
  // An unreadable status file counts as not caught, which also satisfies WaitCatching with `want`
  // false.
  return false;
}

bool ScreenTest::WaitCatching(int signo, bool want) const {
  // The disposition is set by another thread of the program; nothing tells
  // from outside when, so this looks again now and then.
  auto deadline = std::chrono::steady_clock::now() + Patience();
  while (Catches(signo) != want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool EndsWithDiagnostic(const std::string& text, std::string_view message) {
  static const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  const std::size_t kStamp = 20;
  std::string tail(message);
  if (!tail.ends_with('\n')) tail += '\n';
  // The stamp is 19 characters and a space. For "invalid mode" the tail is 13 bytes with its
  // newline, so the text needs at least 33.
  if (text.size() < kStamp + tail.size()) return false;
  std::size_t start = text.size() - tail.size() - kStamp;
  if (start > 0 && text[start - 1] != '\n') return false;
  return std::regex_match(text.substr(start, kStamp), stamp) && text.substr(start + kStamp) == tail;
}

}  // namespace screens
