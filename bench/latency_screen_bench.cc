// How long the latency test takes through the program, next to curl asking
// the same probes at once: every probe of a 1,000-member group is answered
// 300 ms after it arrives. The program's time runs from choosing "Latency
// Test" to the next proxy selection on its terminal.
//
//   latency_screen_bench [members] [probe-ms] [--standin]
//       prints both times; exit status 1 when the program's exceeds 1.2
//       times the probe's own. The probes are answered by an event-driven
//       server of the bench's own; with --standin by the stand-in daemon,
//       whose thread per connection adds its own cost to each probe.

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "probe_server.h"
#include "tests/support/paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::minutes kPatience{5};
constexpr double kWantedRatio = 1.2;

int fail(const std::string& what) {
  std::fprintf(stderr, "latency_screen_bench: %s\n", what.c_str());
  return 2;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string memberName(int i) { return "node-" + std::to_string(10000 + i).substr(1); }

// The bench's server and curl each hold a descriptor per probe.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Seconds curl takes for every probe URL with as many in parallel as it
// allows.
std::optional<double> curlTime(const std::string& url, int members, const std::string& dir) {
  const std::string config = dir + "/probes.curl";
  {
    std::ofstream out(config);
    for (int i = 1; i <= members; ++i) {
      out << "url = \"" << url << "/proxies/" << memberName(i)
          << "/delay?timeout=5000&url=https%3A%2F%2Fexample.com%2Fgenerate_204\"\n"
          << "output = \"/dev/null\"\n";
    }
  }
  auto start = Clock::now();
  auto curl = testsupport::RunCapture({"curl", "-s", "--parallel", "--parallel-immediate",
                                       "--parallel-max", std::to_string(members), "-K", config},
                                      testsupport::ProgramEnv("/nonexistent"), "", kPatience);
  if (!curl || !WIFEXITED(curl->status) || WEXITSTATUS(curl->status) != 0) return std::nullopt;
  return seconds(Clock::now() - start);
}

// Seconds from choosing "Latency Test" in the group's member list to the
// next proxy selection.
util::Result<double> programTime(const std::string& url, const std::string& home) {
  if (auto wrote = testsupport::WriteSettings(home, url, ""); !wrote) return std::unexpected(wrote.error());
  testsupport::PtySession::Options options;
  options.argv = {testsupport::ZorvaCliPath()};
  options.env = testsupport::ProgramEnv(home);
  options.separate_stderr = true;
  auto pty = testsupport::PtySession::Start(options);
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor("Exit\r\n", kPatience)) return util::Fail("no main menu");
  pty->Send("j\r");  // "Select Proxy"
  if (!pty->WaitFor("Proxy Mode: ", kPatience)) return util::Fail("no group list");
  std::size_t mark = pty->Mark();
  pty->Send("\r");  // the one group
  if (!pty->WaitFor("Latency Test", mark, kPatience)) return util::Fail("no member list");

  mark = pty->Mark();
  auto start = Clock::now();
  pty->Send("\r");  // "Latency Test"
  if (!pty->WaitFor("Proxy Mode: ", mark, kPatience)) {
    return util::Fail("no proxy selection after the test: " + pty->Stderr());
  }
  double took = seconds(Clock::now() - start);
  pty->Send("\x04");
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  int members = 1000, probe_ms = 300, numbers = 0;
  bool standin = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--standin") {
      standin = true;
    } else if (numbers++ == 0) {
      members = std::atoi(argv[i]);
    } else {
      probe_ms = std::atoi(argv[i]);
    }
  }
  if (members < 1 || probe_ms < 1) return fail("usage: latency_screen_bench [members] [probe-ms] [--standin]");
  raiseDescriptorLimit();

  std::string all;
  for (int i = 1; i <= members; ++i) all += (i > 1 ? ",\"" : "\"") + memberName(i) + "\"";
  const std::string listing =
      R"({"proxies":{"Group":{"type":"Selector","all":[)" + all + R"(],"now":""}}})";

  std::unique_ptr<bench::ProbeServer> server;
  std::optional<testsupport::StandinDaemon> daemon;
  std::string url;
  std::function<std::uint64_t()> probes;
  if (standin) {
    const std::string scenario = R"({"mode":"rule","delay":{"*":{"ms":)" + std::to_string(probe_ms) +
                                 R"(}},"listing":)" + listing + "}";
    auto started = testsupport::StandinDaemon::Start({}, scenario);
    if (!started) return fail(started.error().message);
    daemon.emplace(std::move(*started));
    url = daemon->BaseUrl();
    probes = [&] {
      auto n = daemon->DelayRequests();
      return n ? static_cast<std::uint64_t>(*n) : 0;
    };
  } else {
    auto started = bench::ProbeServer::Start(listing, std::chrono::milliseconds(probe_ms));
    if (!started) return fail(started.error().message);
    server = std::move(*started);
    url = server->BaseUrl();
    probes = [&] { return server->DelayRequests(); };
  }

  testsupport::TempDir work;
  auto curl_s = curlTime(url, members, work.path());
  if (!curl_s) return fail("curl failed");
  auto program_s = programTime(url, work.path());
  if (!program_s) return fail(program_s.error().message);
  if (probes() != 2u * static_cast<std::uint64_t>(members)) {
    return fail("the server saw " + std::to_string(probes()) + " probes");
  }

  const double probe_s = probe_ms / 1000.0;
  std::printf("members %d, each probe answered after %d ms by %s\n", members, probe_ms,
              standin ? "the stand-in daemon" : "the bench's event-driven server");
  std::printf("curl -Z       %8.3f s  (%.2f x the probe; curl caps --parallel-max at 300)\n", *curl_s,
              *curl_s / probe_s);
  std::printf("latency test  %8.3f s  (%.2f x the probe, at most %.2f wanted)\n", *program_s,
              *program_s / probe_s, kWantedRatio);
  return *program_s <= kWantedRatio * probe_s ? 0 : 1;
}
