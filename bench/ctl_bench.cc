// zorvactl as scripts run it, whole processes without a terminal:
//
//   ctl_bench [proxies] [runs]    default 20000 and 9; exit status 1 when an
//                                 aim is missed
//
// - `groups` on the stand-in daemon's listing, beside one curl of /proxies
//   and beside the curl | jq pipeline that picks the Selector groups;
// - its peak memory, beside the listing's size (3x it + 10 MB, the main
//   menu's aim);
// - `best` on a group of 1,000 members whose probes are answered 300 ms
//   after they arrive, beside one probe and one PUT by curl, one after the
//   other. Every `best` is its process's first latency test, and switches
//   (the group's current member is none of them).
// - `watch --every 1s` on a group of 1,000 members, switching every round:
//   its peak resident set (VmHWM) grows by no more than 64 KiB from the end
//   of the 10th round to the end of the 60th (the median of three
//   processes, run side by side).
// - the peak memory of `members` and `test` on a group of 20,000 and of
//   200,000 members: its growth per member, within the interactive latency
//   test's 200 bytes (the listing's own growth, counted twice, aside).
// Each time is the median of the runs, the commands taken in turn.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "figure.h"
#include "probe_server.h"
#include "tests/support/paths.h"
#include "tests/support/spawn.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"
#include "util/descriptor_table.h"

namespace {

constexpr std::string_view kName = "ctl_bench";
constexpr double kGroupsAim = 1.30;     // of one curl of the listing
constexpr double kPipelineAim = 0.25;  // of curl | jq
constexpr double kBestAim = 1.15;      // of one probe and one PUT
constexpr int kMembers = 1000;
constexpr int kProbeMs = 300;
constexpr int kSmallGroup = 20000, kLargeGroup = 200000;
constexpr double kGrowthAim = 200;  // bytes per member
constexpr int kWatchFrom = 10, kWatchTo = 60;  // rounds
constexpr double kWatchGrowthAim = 64 * 1024;  // bytes
constexpr int kWatchRuns = 3;
constexpr const char* kJqSelectors =
    R"jq(.proxies | to_entries[] | select(.value.type=="Selector" or .key=="GLOBAL") | "\(.key)\t\(.value.now)")jq";

struct Ran {
  double seconds = 0;
  double peak = 0;  // bytes, the child's largest resident set
};

// Starts `argv` (looked up on PATH) with `env` as its whole environment and
// /dev/null for its standard descriptors. Both are made before the fork: the
// child of a threaded process only execs.
pid_t startQuiet(const testsupport::CStringArray& argv, const testsupport::CStringArray& env) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::execvpe(argv.get()[0], argv.get(), env.get());
  ::_exit(127);
}

// This process's environment with HOME at `home`.
std::vector<std::string> environmentWithHome(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("HOME=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("HOME=" + home);
  return env;
}

// Runs `argv` with its output on /dev/null and HOME at `home`; fails on a
// status other than 0.
util::Result<Ran> run(const std::vector<std::string>& argv, const std::string& home) {
  const testsupport::CStringArray args(argv), env(environmentWithHome(home));
  const auto start = bench::Clock::now();
  const pid_t pid = startQuiet(args, env);
  if (pid < 0) return util::Fail("fork failed");
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return util::Fail("wait4 failed");
  const double took = bench::Seconds(bench::Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return util::Fail(argv.front() + " " + argv.back() + " failed, status " + std::to_string(status));
  }
  return Ran{took, static_cast<double>(usage.ru_maxrss) * 1024};
}

// How much `zorvactl COMMAND Group`'s peak grows per member from the small
// group to the large one, the listing's own growth counted twice aside.
util::Result<double> growthPerMember(const std::string& command, const std::string& home) {
  double peaks[2] = {}, sizes[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::string listing = bench::GroupListing(i == 0 ? kSmallGroup : kLargeGroup, "m1");
    auto server = bench::ProbeServer::Start(listing, std::chrono::milliseconds(1));
    if (!server) return std::unexpected(server.error());
    auto ran = run({testsupport::ZorvactlPath(), "--url", (*server)->BaseUrl(), command, "Group"}, home);
    if (!ran) return std::unexpected(ran.error());
    peaks[i] = ran->peak;
    sizes[i] = static_cast<double>(listing.size());
  }
  return (peaks[1] - peaks[0] - 2 * (sizes[1] - sizes[0])) / (kLargeGroup - kSmallGroup);
}

// The VmHWM of process `pid` in bytes; 0 when it cannot be read.
double peakOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) * 1024;
  }
  return 0;
}

// `zorvactl watch --every 1s` against each of `servers`, side by side: the
// growth of each one's VmHWM from the end of round `from` to that of `to`.
util::Result<std::vector<double>> watchGrowths(const std::vector<std::unique_ptr<bench::ProbeServer>>& servers,
                                               const std::string& home) {
  const std::string home_variable = "HOME=" + home;
  std::vector<pid_t> pids;
  for (const auto& server : servers) {
    const testsupport::CStringArray argv(
        {testsupport::ZorvactlPath(), "--url", server->BaseUrl(), "watch", "Group", "--every", "1s"});
    const pid_t pid = startQuiet(argv, testsupport::CStringArray({home_variable}));
    if (pid < 0) return util::Fail("fork failed");
    pids.push_back(pid);
  }
  // A round's probes take a small part of its second; half a second after
  // the last probe of every process arrived, the rounds have ended and the
  // next not begun.
  bool ended = false;
  auto afterRound = [&](int rounds) {
    std::vector<double> peaks;
    for (std::size_t i = 0; i < servers.size(); ++i) {
      while (!ended && servers[i]->DelayRequests() < static_cast<std::uint64_t>(rounds) * kMembers) {
        ended = ::waitpid(pids[i], nullptr, WNOHANG) == pids[i];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const pid_t pid : pids) peaks.push_back(peakOf(pid));
    return peaks;
  };
  const std::vector<double> from = afterRound(kWatchFrom);
  const std::vector<double> to = afterRound(kWatchTo);
  std::vector<double> growths;
  bool failed = ended;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    ::kill(pids[i], SIGTERM);
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || from[i] <= 0 || to[i] <= 0 ||
             servers[i]->Changes() < static_cast<std::uint64_t>(kWatchTo);
    growths.push_back(to[i] - from[i]);
  }
  if (failed) return util::Fail("zorvactl watch ended early, failed at SIGTERM or did not switch every round");
  return growths;
}

bench::Figure figure(std::string name, double ours, double reference, std::string kind, double aim,
                     bool& met) {
  const double ratio = ours / reference;
  const bool pass = ratio <= aim;
  met = met && pass;
  char aim_text[32];
  std::snprintf(aim_text, sizeof aim_text, "<= %.2fx", aim);
  return {.name = std::move(name),
          .ours = bench::FormatSeconds(ours),
          .reference = bench::FormatSeconds(reference) + kind,
          .ratio = ratio,
          .aim = aim_text,
          .verdict = pass ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss};
}

}  // namespace

int main(int argc, char** argv) {
  const long proxies = argc > 1 ? std::atol(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (proxies < 1 || runs < 1) return bench::Fail(kName, "usage: ctl_bench [proxies] [runs]");
  (void)util::RaiseDescriptorLimit();
  testsupport::TempDir home;  // no settings file: --url gives the daemon
  bool met = true;

  // groups, on the stand-in daemon's listing.
  auto daemon = testsupport::StandinDaemon::Start({"--proxies", std::to_string(proxies)});
  if (!daemon) return bench::Fail(kName, daemon.error().message);
  const std::string url = daemon->BaseUrl();
  const std::vector<std::string> groups = {testsupport::ZorvactlPath(), "--url", url, "groups"};
  const std::vector<std::string> curl = {"curl", "-s", "-o", "/dev/null", url + "/proxies"};
  const std::vector<std::string> pipeline = {
      "sh", "-c", "curl -s \"$0\"/proxies | jq -r '" + std::string(kJqSelectors) + "' >/dev/null", url};
  std::vector<double> ours, curls, pipes, peaks;
  double listing = 0;
  for (int i = 0; i < runs; ++i) {
    for (auto [argv, into] : {std::pair{&groups, &ours}, std::pair{&curl, &curls}, std::pair{&pipeline, &pipes}}) {
      auto ran = run(*argv, home.path());
      if (!ran) return bench::Fail(kName, ran.error().message);
      into->push_back(ran->seconds);
      if (argv == &groups) peaks.push_back(ran->peak);
    }
  }
  {
    auto size = run({"sh", "-c", "curl -s \"$0\"/proxies -o \"$1\"", url, home.path() + "/listing"}, home.path());
    if (!size) return bench::Fail(kName, size.error().message);
    listing = static_cast<double>(std::filesystem::file_size(home.path() + "/listing"));
  }
  const double groups_s = bench::Median(ours), curl_s = bench::Median(curls), pipe_s = bench::Median(pipes);
  const double peak = bench::Median(peaks);
  std::printf("proxies %ld, listing %.1f MB, median of %d runs each\n", proxies, listing / 1e6, runs);
  std::printf("zorvactl groups   %8.3f s, peak %.1f MB\n", groups_s, peak / 1e6);
  std::printf("curl /proxies     %8.3f s\n", curl_s);
  std::printf("curl | jq         %8.3f s\n", pipe_s);
  const std::string of = ", " + std::to_string(proxies) + " proxies";
  bench::PrintFigure(figure("zorvactl groups" + of, groups_s, curl_s, " curl", kGroupsAim, met));
  bench::PrintFigure(figure("zorvactl groups vs curl | jq" + of, groups_s, pipe_s, " curl | jq", kPipelineAim, met));
  const double memory_aim = 3 * listing + 10e6;
  met = met && peak <= memory_aim;
  bench::PrintFigure({.name = "zorvactl groups, peak memory" + of,
                      .ours = bench::FormatMegabytes(peak),
                      .reference = bench::FormatMegabytes(listing) + " listing",
                      .ratio = peak / listing,
                      .aim = "< 3x + 10 MB",
                      .verdict = peak <= memory_aim ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});

  // best, on the bench's event-driven probe server.
  // The current member none of the group's, so best switches every run.
  auto server = bench::ProbeServer::Start(bench::GroupListing(kMembers, "gone"), std::chrono::milliseconds(kProbeMs));
  if (!server) return bench::Fail(kName, server.error().message);
  const std::string probes = (*server)->BaseUrl();
  const std::vector<std::string> best = {testsupport::ZorvactlPath(), "--url", probes, "best", "Group"};
  const std::vector<std::string> one = {
      "sh", "-c",
      "curl -s -o /dev/null \"$0/proxies/m1/delay?timeout=5000&url=x\" && "
      "curl -s -o /dev/null -X PUT -H 'Content-Type: application/json' -d '{\"name\":\"m1\"}' \"$0/proxies/Group\"",
      probes};
  std::vector<double> bests, ones;
  for (int i = 0; i < runs; ++i) {
    for (auto [argv, into] : {std::pair{&best, &bests}, std::pair{&one, &ones}}) {
      auto ran = run(*argv, home.path());
      if (!ran) return bench::Fail(kName, ran.error().message);
      into->push_back(ran->seconds);
    }
  }
  if ((*server)->Changes() != 2u * static_cast<std::uint64_t>(runs)) {
    return bench::Fail(kName, "the server saw " + std::to_string((*server)->Changes()) + " changes");
  }
  const double best_s = bench::Median(bests), one_s = bench::Median(ones);
  std::printf("members %d, each probe answered after %d ms\n", kMembers, kProbeMs);
  std::printf("zorvactl best     %8.3f s\n", best_s);
  std::printf("probe + PUT       %8.3f s\n", one_s);
  bench::PrintFigure(figure("zorvactl best, 1,000 x 300 ms", best_s, one_s, " one probe + PUT", kBestAim, met));

  for (const std::string command : {"members", "test"}) {
    auto growth = growthPerMember(command, home.path());
    if (!growth) return bench::Fail(kName, growth.error().message);
    met = met && *growth <= kGrowthAim;
    bench::PrintFigure(
        bench::GrowthFigure("zorvactl " + command + ", peak growth, 20,000 to 200,000 members", *growth, kGrowthAim));
  }
  {
    // The kernel keeps a process's resident count per processor and sums it
    // only now and then, so one VmHWM reading may be off by some hundreds of
    // KiB either way: the median of a few processes, run side by side.
    std::vector<std::unique_ptr<bench::ProbeServer>> servers;
    for (int i = 0; i < kWatchRuns; ++i) {
      auto watched = bench::ProbeServer::Start(bench::GroupListing(kMembers, "gone"), std::chrono::milliseconds(1));
      if (!watched) return bench::Fail(kName, watched.error().message);
      servers.push_back(std::move(*watched));
    }
    auto figures = watchGrowths(servers, home.path());
    if (!figures) return bench::Fail(kName, figures.error().message);
    const double growth = bench::Median(*figures);
    std::printf("zorvactl watch    VmHWM growth of each process:");
    for (double g : *figures) std::printf(" %.0f KiB", g / 1024);
    std::printf("\n");
    const bool pass = growth <= kWatchGrowthAim;
    met = met && pass;
    char ours[32];
    std::snprintf(ours, sizeof ours, "%.0f KiB", growth / 1024);
    bench::PrintFigure({.name = "zorvactl watch --every 1s, VmHWM growth, rounds 10 to 60 of 1,000 members",
                        .ours = ours,
                        .reference = "64 KiB",
                        .ratio = growth / kWatchGrowthAim,
                        .aim = "<= 64 KiB",
                        .verdict = pass ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  }
  return met ? 0 : 1;
}
