// How fast the log screen takes in a burst, next to curl reading the same
// burst: the stand-in daemon sends 200,000 log lines and ends the stream;
// curl reads them to /dev/null, then the program (on a pseudo-terminal, its
// log output to /dev/null) shows them and comes back to the main menu.
//
//   log_bench [lines]      prints both rates (best of five rounds each);
//                          exit status 1 when the program's is below half
//                          of curl's

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "tests/support/paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::minutes kPatience{5};

int fail(const std::string& what) {
  std::fprintf(stderr, "log_bench: %s\n", what.c_str());
  return 2;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const unsigned long long lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  const std::string line =
      R"({"type":"info","payload":"[TCP] 127.0.0.1:51234 --> example.com:443 match DomainSuffix(example.com) using Proxy"})";
  std::string quoted;
  for (char c : line) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  const std::string scenario = R"({"logs":{"lines":[")" + quoted + R"("],"end":true,"repeat":)" +
                               std::to_string(lines) + "}}";
  auto daemon = testsupport::StandinDaemon::Start({}, scenario);
  if (!daemon) return fail(daemon.error().message);
  const std::string url = daemon->BaseUrl();

  // Best of a few rounds each: the machine may be busy with other work.
  constexpr int kRounds = 5;
  double curl_s = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto curl_start = Clock::now();
    auto curl = testsupport::RunCapture({"/bin/sh", "-c", "curl -sN '" + url + "/logs' > /dev/null"},
                                        testsupport::ProgramEnv("/nonexistent"), "", kPatience);
    if (!curl || !WIFEXITED(curl->status) || WEXITSTATUS(curl->status) != 0) return fail("curl failed");
    curl_s = std::min(curl_s, seconds(Clock::now() - curl_start));
  }

  testsupport::TempDir home;
  if (auto wrote = testsupport::WriteSettings(home.path(), url, ""); !wrote) {
    return fail(wrote.error().message);
  }
  testsupport::PtySession::Options options;
  options.argv = {"/bin/sh", "-c", "exec \"$0\" 2>/dev/null", testsupport::ZorvaCliPath()};
  options.env = testsupport::ProgramEnv(home.path());
  auto pty = testsupport::PtySession::Start(options);
  if (!pty) return fail(pty.error().message);
  if (!pty->WaitFor("Exit\r\n", kPatience)) return fail("no main menu");

  double program_s = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t mark = pty->Mark();
    auto start = Clock::now();
    pty->Send("jjj\r");  // "Proxy Log"
    if (!pty->WaitFor("Press Ctrl + C to exit", mark, kPatience)) return fail("no log screen");
    // Every redraw of the list holds its label: look only after the prompt.
    mark = pty->Mark();
    if (!pty->WaitFor("Function Select", mark, kPatience)) return fail("no main menu after the log");
    program_s = std::min(program_s, seconds(Clock::now() - start));
    if (!pty->WaitFor("Exit\r\n", mark, kPatience)) return fail("no whole main menu");
  }
  pty->Send("\x04");
  (void)pty->WaitExit(kPatience);

  double bytes = static_cast<double>(lines) * static_cast<double>(line.size() + 1);
  std::printf("lines %llu, %.1f MB\n", lines, bytes / 1e6);
  std::printf("curl        %8.3f s  %10.0f lines/s\n", curl_s, static_cast<double>(lines) / curl_s);
  std::printf("log screen  %8.3f s  %10.0f lines/s\n", program_s,
              static_cast<double>(lines) / program_s);
  std::printf("ratio       %8.2f (at least 0.50 wanted)\n", curl_s / program_s);
  return curl_s / program_s >= 0.5 ? 0 : 1;
}
