// zorvactl's test controls, best's policies and watch, through the binary
// against the stand-in daemon.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/patience.h"
#include "tests/support/run_capture.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::StandinDaemon;

int ExitCode(const testsupport::RunResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// A listing of one Selector group "G" whose member now is `now`, of
// `members`, and the probes' `delays` (a scenario's "delay" object).
std::string GroupScenario(const std::vector<std::string>& members, const std::string& now, const std::string& delays) {
  std::string all, entries;
  for (const std::string& m : members) {
    all += (all.empty() ? "\"" : ",\"") + m + "\"";
    entries += ",\"" + m + "\":{\"type\":\"Shadowsocks\"}";
  }
  const std::string listing =
      R"({"proxies":{"G":{"type":"Selector","now":")" + now + R"(","all":[)" + all + "]}" + entries + "}}";
  return R"({"listing_hex":")" + testsupport::ListingHex(listing) + R"(","delay":)" + delays + "}";
}

// "m1" to "mN".
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("m" + std::to_string(i));
  return out;
}

class Policy : public ::testing::Test {
 protected:
  void Start(const std::string& scenario, std::vector<std::string> args = {}) {
    auto started = StandinDaemon::Start(std::move(args), scenario);
    ASSERT_TRUE(started) << started.error().message;
    daemon_.emplace(std::move(*started));
  }

  // zorvactl with `args` against the daemon, HOME a fresh directory.
  testsupport::RunResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {testsupport::ZorvactlPath(), "--url", daemon_ ? daemon_->BaseUrl() : "http://127.0.0.1:1"});
    std::vector<std::string> full = testsupport::ProgramEnv(home_.path());
    full.insert(full.end(), env.begin(), env.end());
    auto r = testsupport::RunCapture(args, full, "", testsupport::Patience(testsupport::Wait::Big));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : testsupport::RunResult{};
  }

  std::vector<StandinDaemon::Request> Sent(const std::string& method, const std::string& path_part = "") {
    std::vector<StandinDaemon::Request> out;
    auto all = daemon_->Requests();
    EXPECT_TRUE(all);
    for (auto& r : all.value_or(std::vector<StandinDaemon::Request>{})) {
      if (r.method == method && r.path.find(path_part) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  testsupport::TempDir home_;
  std::optional<StandinDaemon> daemon_;
};

TEST_F(Policy, ParallelHoldsTheProbesInFlight) {
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario(Numbered(24), "m1", R"({"*":{"ms":80}})")));
  for (const auto& [parallel, command] : {std::pair{"3", "test"}, {"1", "best"}}) {
    ASSERT_TRUE(daemon_->Reset());
    auto r = Run({command, "G", "--parallel", parallel});
    EXPECT_EQ(ExitCode(r), 0) << r.err;
    EXPECT_EQ(daemon_->DelayRequests().value_or(0), 24);
    EXPECT_EQ(daemon_->MaxInflightDelay().value_or(0), std::stoi(parallel)) << command;
  }
  // Without it, test and best start every probe at once.
  ASSERT_TRUE(daemon_->Reset());
  EXPECT_EQ(ExitCode(Run({"test", "G"})), 0);
  EXPECT_EQ(daemon_->MaxInflightDelay().value_or(0), 24);
}

TEST_F(Policy, TimeoutAndProbeUrlReachTheProbe) {
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"slow", "fast"}, "fast", R"({"slow":{"ms":700},"fast":{"ms":5}})")));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string query;
    std::string out;
  } cases[] = {
      {{"test", "G"}, {}, "timeout=5000&url=https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204", "fast\t5ms\nslow\t700ms\n"},
      {{"test", "G", "--timeout", "300"}, {}, "timeout=300&", "fast\t5ms\nslow\tTimeout\n"},
      // The probe is given its time limit and a second more, beyond --max-time.
      {{"test", "G", "--timeout", "1500", "--max-time", "0.3"}, {}, "timeout=1500&", "fast\t5ms\nslow\t700ms\n"},
      {{"test", "G", "--probe-url", "http://example.test/204?a=b"}, {}, "url=http%3A%2F%2Fexample.test%2F204%3Fa%3Db",
       "fast\t5ms\nslow\t700ms\n"},
      {{"test", "G"}, {"ZORVA_PROBE_URL=https://probe.test/"}, "url=https%3A%2F%2Fprobe.test%2F",
       "fast\t5ms\nslow\t700ms\n"},
      {{"test", "G", "--probe-url=http://given.test/"}, {"ZORVA_PROBE_URL=https://probe.test/"},
       "url=http%3A%2F%2Fgiven.test%2F", "fast\t5ms\nslow\t700ms\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(daemon_->Reset());
    auto r = Run(c.args, c.env);
    EXPECT_EQ(ExitCode(r), 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    const auto probes = Sent("GET", "/delay");
    ASSERT_EQ(probes.size(), 2u);
    for (const auto& p : probes) { EXPECT_NE(p.query.find(c.query), std::string::npos) << p.query; }
  }
}

TEST_F(Policy, TestControlsOutOfRangeAreUsageErrors) {
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a"}, "a", R"({"*":{"ms":5}})")));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{"test", "G", "--parallel", "0"}, {}, "--parallel takes a whole number from 1 to 1000, not \"0\""},
      {{"best", "G", "--parallel", "1001"}, {}, "--parallel takes a whole number from 1 to 1000"},
      {{"test", "G", "--timeout", "99"}, {}, "--timeout takes a whole number from 100 to 60000, not \"99\""},
      {{"test", "G", "--timeout", "60001"}, {}, "--timeout takes"},
      {{"test", "G", "--probe-url", "ftp://x/"}, {}, "--probe-url ftp://x/: not an http or https URL"},
      {{"best", "G", "--probe-url", "gstatic.com"}, {}, "not an http or https URL"},
      {{"test", "G"}, {"ZORVA_PROBE_URL=file:///etc/passwd"}, "ZORVA_PROBE_URL file:///etc/passwd: not an http"},
      {{"members", "G", "--parallel", "3"}, {}, "the command members takes no option --parallel"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(daemon_->Reset());
    auto r = Run(c.args, c.env);
    EXPECT_EQ(ExitCode(r), 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Sent("GET", "/delay").empty());
  }
}

}  // namespace
