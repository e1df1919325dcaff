// How fast the log screen takes in a burst, next to curl reading the same
// burst: the stand-in daemon sends 200,000 log lines and ends the stream;
// curl reads them to /dev/null, then the program (on a pseudo-terminal, its
// log output to /dev/null) shows them and comes back to the main menu.
//
//   log_bench [lines]      prints both rates (best of five rounds each);
//                          exit status 1 when the program's is below half
//                          of curl's

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kName = "log_bench";
constexpr double kAim = 0.67;  // of curl's rate
constexpr int kRounds = 5;    // best of: the machine may be busy with other work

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
  const std::string scenario =
      R"({"logs":{"lines":[")" + quoted + R"("],"end":true,"repeat":)" + std::to_string(lines) + "}}";
  auto daemon = testsupport::StandinDaemon::Start({}, scenario);
  if (!daemon) return bench::Fail(kName, daemon.error().message);
  const std::string url = daemon->BaseUrl();

  double curl_s = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto curl = bench::TimeCommand({"/bin/sh", "-c", "curl -sN '" + url + "/logs' > /dev/null"});
    if (!curl) return bench::Fail(kName, curl.error().message);
    curl_s = std::min(curl_s, *curl);
  }

  testsupport::TempDir home;
  if (auto wrote = testsupport::WriteSettings(home.path(), url, ""); !wrote) {
    return bench::Fail(kName, wrote.error().message);
  }
  auto pty = bench::StartProgram(home.path(), {.shell = "exec \"$0\" 2>/dev/null", .separate_stderr = false});
  if (!pty) return bench::Fail(kName, pty.error().message);
  if (!pty->WaitFor(bench::kMainMenuEnd, bench::kPatience)) return bench::Fail(kName, "no main menu");

  double program_s = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t mark = pty->Mark();
    const auto start = bench::Clock::now();
    pty->Send("jjj\r");  // "Proxy Log"
    if (!pty->WaitFor("Press Ctrl + C to exit", mark, bench::kPatience))
      return bench::Fail(kName, "no log screen");
    // Every redraw of the list holds its label: look only after the prompt.
    mark = pty->Mark();
    if (!pty->WaitFor("Function Select", mark, bench::kPatience)) {
      return bench::Fail(kName, "no main menu after the log");
    }
    program_s = std::min(program_s, bench::Seconds(bench::Clock::now() - start));
    if (!pty->WaitFor(bench::kMainMenuEnd, mark, bench::kPatience))
      return bench::Fail(kName, "no whole main menu");
  }
  pty->Send("\x04");
  (void)pty->WaitExit(bench::kPatience);

  const double count = static_cast<double>(lines);
  const double bytes = count * static_cast<double>(line.size() + 1);
  std::printf("lines %llu, %.1f MB\n", lines, bytes / 1e6);
  std::printf("curl        %8.3f s  %10.0f lines/s\n", curl_s, count / curl_s);
  std::printf("log screen  %8.3f s  %10.0f lines/s\n", program_s, count / program_s);
  const double ratio = curl_s / program_s;
  char ours[32], reference[48];
  std::snprintf(ours, sizeof ours, "%.2f M lines/s", count / program_s / 1e6);
  std::snprintf(reference, sizeof reference, "%.2f M lines/s curl -sN", count / curl_s / 1e6);
  bench::PrintFigure(
      {.name = "log screen, " + std::to_string(lines) + "-line burst",
       .ours = ours,
       .reference = reference,
       .ratio = ratio,
       .aim = ">= 0.67x",
       .verdict = ratio >= kAim ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  return ratio >= kAim ? 0 : 1;
}
