// How long the program takes from its start to the first frame of the main
// menu, against the stand-in daemon listing 20,000 proxies, next to one curl
// process fetching the two answers that frame waits for (/proxies, the
// connection check, and /configs, the mode check).
//
//   startup_bench [proxies] [runs]    the median of `runs` starts of each
//                                     (default 20000 and 9); exit status 1
//                                     when the program's exceeds 1.2 times
//                                     curl's

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kName = "startup_bench";
constexpr double kAim = 1.2;

// Seconds from starting the program to its first whole main-menu frame.
util::Result<double> startToMainMenu(const std::string& home) {
  const auto start = bench::Clock::now();
  auto pty = bench::StartProgram(home);
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor(bench::kMainMenuEnd, 0, bench::kPatience)) return util::Fail("no main menu");
  const double took = bench::Seconds(bench::Clock::now() - start);
  if (!bench::HoldsFullMainMenu(pty->Output())) {
    return util::Fail("the first menu is not the full main menu: " + pty->Output());
  }
  pty->Send("\x04");
  (void)pty->WaitExit(bench::kPatience);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const long proxies = argc > 1 ? std::atol(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (proxies < 1 || runs < 1) return bench::Fail(kName, "usage: startup_bench [proxies] [runs]");

  auto daemon = testsupport::StandinDaemon::Start({"--proxies", std::to_string(proxies)});
  if (!daemon) return bench::Fail(kName, daemon.error().message);
  const std::string url = daemon->BaseUrl();
  testsupport::TempDir home;
  if (auto wrote = testsupport::WriteSettings(home.path(), url, ""); !wrote) {
    return bench::Fail(kName, wrote.error().message);
  }

  // In turns, so that both meet the same load on the machine.
  std::vector<double> curl_s, program_s;
  for (int run = 0; run < runs; ++run) {
    auto curl = bench::TimeCommand(
        {"curl", "-s", "-o", "/dev/null", url + "/proxies", "-o", "/dev/null", url + "/configs"});
    if (!curl) return bench::Fail(kName, curl.error().message);
    curl_s.push_back(*curl);
    auto program = startToMainMenu(home.path());
    if (!program) return bench::Fail(kName, program.error().message);
    program_s.push_back(*program);
  }

  const double curl = bench::Median(curl_s), program = bench::Median(program_s);
  std::printf("proxies %ld, median of %d runs each\n", proxies, runs);
  std::printf("curl /proxies /configs  %8.3f s\n", curl);
  std::printf("start to main menu      %8.3f s\n", program);
  const double ratio = program / curl;
  bench::PrintFigure(
      {.name = "start-up to the main menu, " + std::to_string(proxies) + " proxies",
       .ours = bench::FormatSeconds(program),
       .reference = bench::FormatSeconds(curl) + " curl",
       .ratio = ratio,
       .aim = "<= 1.20x",
       .verdict = ratio <= kAim ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  return ratio <= kAim ? 0 : 1;
}
