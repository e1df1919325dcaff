// How long the latency test takes through the program, next to curl asking
// the same probes in parallel: every probe of the group is answered 300 ms
// after it arrives. The program's time runs from choosing "Latency Test" to
// the next proxy selection on its terminal.
//
//   latency_screen_bench [members] [probe-ms] [--standin] [--fd-limit N]
//       prints both times (default 1,000 members, 300 ms); exit status 1
//       when the program's exceeds curl's. The probes are answered by an
//       event-driven server of the bench's own; with --standin by the
//       stand-in daemon, whose thread per connection adds its own cost to
//       each probe. With --fd-limit the program and curl run under that
//       soft descriptor limit (ulimit -n), fewer descriptors than probes,
//       and what counts is that the test completes at all.
//       A group larger than the client's limit of probes in flight is
//       measured in rounds: its time is also set beside that many probe
//       times, and its peak memory beside the program's at the main menu.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.h"
#include "probe_server.h"
#include "support.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"
#include "util/descriptor_table.h"

namespace {

constexpr const char* kName = "latency_screen_bench";
constexpr double kAim = 1.0;  // of curl's time
constexpr double kProbeAim = 1.10;   // of one probe's time
constexpr double kRoundsAim = 1.15;  // of a round's, for a group in rounds
constexpr double kMemoryAim = 5.0;  // of the peak at the main menu, for a group in rounds
// A limited test that has not ended by then has stalled.
constexpr std::chrono::minutes kLimitedPatience{1};

std::string memberName(int i) { return "node-" + std::to_string(10000 + i).substr(1); }

// The command run under the soft descriptor limit, when there is one.
std::vector<std::string> limited(std::vector<std::string> argv, int fd_limit) {
  if (fd_limit == 0) return argv;
  argv.insert(argv.begin(),
              {"/bin/sh", "-c", "ulimit -n " + std::to_string(fd_limit) + " && exec \"$0\" \"$@\""});
  return argv;
}

// Seconds curl takes for every probe URL with as many in parallel as it
// allows.
util::Result<double> curlTime(const std::string& url, int members, int fd_limit, const std::string& dir) {
  const std::string config = dir + "/probes.curl";
  {
    std::ofstream out(config);
    for (int i = 1; i <= members; ++i) {
      out << "url = \"" << url << "/proxies/" << memberName(i)
          << "/delay?timeout=5000&url=https%3A%2F%2Fexample.com%2Fgenerate_204\"\n"
          << "output = \"/dev/null\"\n";
    }
  }
  return bench::TimeCommand(limited({"curl", "-s", "--parallel", "--parallel-immediate", "--parallel-max",
                                     std::to_string(members), "-K", config},
                                    fd_limit));
}

// The soft limit of open files of a running process.
util::Result<int> softDescriptorLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max open files")) return std::atoi(line.c_str() + std::strlen("Max open files"));
  }
  return util::Fail("no descriptor limit for process " + std::to_string(pid));
}

/// One run of the latency test through the program.
struct Run {
  std::optional<double> seconds;  // nothing when the test did not end in time
  double menu_peak = 0;           // peak resident bytes at the main menu
  double test_peak = 0;           // ... once the test has ended
};

// Seconds from choosing "Latency Test" in the group's member list to the
// next proxy selection, and the program's peak memory before and after.
util::Result<Run> programRun(const std::string& url, const std::string& home, int fd_limit,
                                                std::chrono::milliseconds patience) {
  if (auto wrote = testsupport::WriteSettings(home, url, ""); !wrote) return std::unexpected(wrote.error());
  bench::Launch launch;
  if (fd_limit != 0) launch.shell = "ulimit -n " + std::to_string(fd_limit) + " && exec \"$0\"";
  auto pty = bench::StartProgram(home, launch);
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor(bench::kMainMenuEnd, bench::kPatience)) return util::Fail("no main menu");
  Run run;
  auto menu_peak = bench::PeakResidentBytes(pty->pid());
  if (!menu_peak) return std::unexpected(menu_peak.error());
  run.menu_peak = *menu_peak;
  if (fd_limit != 0) {
    auto soft = softDescriptorLimit(pty->pid());
    if (!soft || *soft != fd_limit)
      return util::Fail("the program does not run under ulimit -n " + std::to_string(fd_limit));
  }
  pty->Send("j\r");  // "Select Proxy"
  if (!pty->WaitFor("Proxy Mode: ", bench::kPatience)) return util::Fail("no group list");
  std::size_t mark = pty->Mark();
  pty->Send("\r");  // the one group
  if (!pty->WaitFor("Latency Test", mark, bench::kPatience)) return util::Fail("no member list");

  mark = pty->Mark();
  const auto start = bench::Clock::now();
  pty->Send("\r");  // "Latency Test"
  if (!pty->WaitFor("Proxy Mode: ", mark, patience)) {
    std::fprintf(stderr, "%s: no proxy selection after the test; the program wrote: %s\n", kName,
                 pty->Stderr().c_str());
    return run;
  }
  run.seconds = bench::Seconds(bench::Clock::now() - start);
  auto test_peak = bench::PeakResidentBytes(pty->pid());
  if (!test_peak) return std::unexpected(test_peak.error());
  run.test_peak = *test_peak;
  pty->Send("\x04");
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int members = 1000, probe_ms = 300, fd_limit = 0, numbers = 0;
  bool standin = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--standin") {
      standin = true;
    } else if (arg == "--fd-limit" && i + 1 < argc) {
      fd_limit = std::atoi(argv[++i]);
    } else if (numbers++ == 0) {
      members = std::atoi(argv[i]);
    } else {
      probe_ms = std::atoi(argv[i]);
    }
  }
  if (members < 1 || probe_ms < 1 || fd_limit < 0) {
    return bench::Fail(kName, "usage: latency_screen_bench [members] [probe-ms] [--standin] [--fd-limit N]");
  }
  (void)util::RaiseDescriptorLimit();  // for the bench's server; the limited runs lower their own

  std::string all;
  for (int i = 1; i <= members; ++i) all += (i > 1 ? ",\"" : "\"") + memberName(i) + "\"";
  const std::string listing = R"({"proxies":{"Group":{"type":"Selector","all":[)" + all + R"(],"now":""}}})";

  std::unique_ptr<bench::ProbeServer> server;
  std::optional<testsupport::StandinDaemon> daemon;
  std::string url;
  std::function<std::uint64_t()> probes;
  if (standin) {
    const std::string scenario = R"({"mode":"rule","delay":{"*":{"ms":)" + std::to_string(probe_ms) +
                                 R"(}},"listing":)" + listing + "}";
    auto started = testsupport::StandinDaemon::Start({}, scenario);
    if (!started) return bench::Fail(kName, started.error().message);
    daemon.emplace(std::move(*started));
    url = daemon->BaseUrl();
    probes = [&] {
      auto n = daemon->DelayRequests();
      return n ? static_cast<std::uint64_t>(*n) : 0;
    };
  } else {
    auto started = bench::ProbeServer::Start(listing, std::chrono::milliseconds(probe_ms));
    if (!started) return bench::Fail(kName, started.error().message);
    server = std::move(*started);
    url = server->BaseUrl();
    probes = [&] { return server->DelayRequests(); };
  }

  testsupport::TempDir work;
  auto curl_s = curlTime(url, members, fd_limit, work.path());
  if (!curl_s) return bench::Fail(kName, curl_s.error().message);
  auto run = programRun(url, work.path(), fd_limit, fd_limit ? kLimitedPatience : bench::kPatience);
  if (!run) return bench::Fail(kName, run.error().message);
  const std::optional<double>* program_s = &run->seconds;
  const bool completed = program_s->has_value();
  if (completed && probes() != 2u * static_cast<std::uint64_t>(members)) {
    return bench::Fail(kName, "the server saw " + std::to_string(probes()) + " probes");
  }

  const double probe_s = probe_ms / 1000.0;
  std::printf("members %d, each probe answered after %d ms by %s%s\n", members, probe_ms,
              standin ? "the stand-in daemon" : "the bench's event-driven server",
              fd_limit ? (", under ulimit -n " + std::to_string(fd_limit)).c_str() : "");
  std::printf("curl -Z       %8.3f s  (%.2f x the probe; this curl caps --parallel-max at 300)\n", *curl_s,
              *curl_s / probe_s);
  if (completed) {
    std::printf("latency test  %8.3f s  (%.2f x the probe), peak memory %.1f MB (%.1f MB at the main menu)\n",
                **program_s, **program_s / probe_s, run->test_peak / 1e6, run->menu_peak / 1e6);
  } else {
    std::printf("latency test  did not complete\n");
  }

  std::string name = "latency test, " + std::to_string(members) + " x " + std::to_string(probe_ms) + " ms";
  if (fd_limit) name += ", ulimit -n " + std::to_string(fd_limit);
  const double ratio = completed ? **program_s / *curl_s : 0;
  const bool met = fd_limit ? completed : completed && ratio <= kAim;
  bench::PrintFigure({.name = name,
                      .ours = completed ? bench::FormatSeconds(**program_s) : "incomplete",
                      .reference = bench::FormatSeconds(*curl_s) + " curl -Z (max 300)",
                      .ratio = ratio,
                      .aim = fd_limit ? "completes" : "<= 1.00x",
                      .verdict = met ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  bool all_met = met;
  if (completed && !fd_limit) {
    // The test should take about as long as its slowest probe, or, with more
    // members than probes in flight, as that many rounds of probes.
    const long rounds = (members + api::kMaxInFlight - 1) / api::kMaxInFlight;
    const double of_probe = **program_s / (probe_s * static_cast<double>(rounds));
    const double probe_aim = rounds == 1 ? kProbeAim : kRoundsAim;
    char aim[32];
    std::snprintf(aim, sizeof aim, "<= %.2fx", probe_aim);
    bench::PrintFigure({.name = name + ", vs the probe",
                        .ours = bench::FormatSeconds(**program_s),
                        .reference = rounds == 1 ? bench::FormatSeconds(probe_s) + " one probe"
                                                 : bench::FormatSeconds(probe_s * static_cast<double>(rounds)) +
                                                       " " + std::to_string(rounds) + " probes",
                        .ratio = of_probe,
                        .aim = aim,
                        .verdict = of_probe <= probe_aim ? bench::Figure::Verdict::Pass
                                                         : bench::Figure::Verdict::Miss});
    all_met = all_met && of_probe <= probe_aim;
    if (rounds > 1) {
      const double of_menu = run->test_peak / run->menu_peak;
      std::snprintf(aim, sizeof aim, "<= %.2fx", kMemoryAim);
      bench::PrintFigure({.name = name + ", peak memory",
                          .ours = bench::FormatMegabytes(run->test_peak),
                          .reference = bench::FormatMegabytes(run->menu_peak) + " at the main menu",
                          .ratio = of_menu,
                          .aim = aim,
                          .verdict = of_menu <= kMemoryAim ? bench::Figure::Verdict::Pass
                                                           : bench::Figure::Verdict::Miss});
      all_met = all_met && of_menu <= kMemoryAim;
    }
  }
  return all_met ? 0 : 1;
}
