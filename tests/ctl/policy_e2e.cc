// zorvactl's test controls, best's policies and watch, through the binary
// against the stand-in daemon.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/patience.h"
#include "tests/support/run_capture.h"
#include "tests/support/spawn.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::StandinDaemon;

// A listing of one Selector group "G" whose member now is `now`, of
// `members`, and the probes' `delays` (a scenario's "delay" object).
std::string GroupScenario(const std::vector<std::string>& members, const std::string& now, const std::string& delays) {
  // Both strings are glued by hand and names go in unescaped, so a member name must need no JSON
  // escaping. For members a and b with a current, the listing is
  // {"proxies":{"G":{"type":"Selector","now":"a","all":["a","b"]},"a":{"type":"Shadowsocks"},"b":{"type":"Shadowsocks"}}}.
  std::string all, entries;
  for (const std::string& m : members) {
    all += (all.empty() ? "\"" : ",\"") + m + "\"";
    // Every entry starts with a comma because the group's own object always stands before it; the
    // names in "all" have no such neighbour, so the first one goes without.
    entries += ",\"" + m + "\":{\"type\":\"Shadowsocks\"}";
  }
  const std::string listing =
      R"({"proxies":{"G":{"type":"Selector","now":")" + now + R"(","all":[)" + all + "]}" + entries + "}}";
  // The listing travels as hex, so its quotes need no escaping inside the scenario; `delays` is
  // pasted in as it is and must be a complete JSON object.
  return R"({"listing_hex":")" + testsupport::ListingHex(listing) + R"(","delay":)" + delays + "}";
}

// "m1" to "mN".
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("m" + std::to_string(i));
  return out;
}

// What `fd` gives until `done` holds of it, its end, or `limit` passes.
std::string ReadUntil(int fd, std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& done) {
  // One deadline covers the whole call, so output that trickles in cannot stretch the wait beyond
  // `limit`.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[4096];
  // The condition is tested before the first read and again after each chunk. A chunk may run past
  // the point where it became true, and that surplus is returned too, not left for the next call.
  while (!done(out)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    // A timeout, a poll error and an interrupted poll all end the wait alike. The caller gets what
    // came so far and must check it, since nothing here tells a met condition from an expired one.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Counts line ends, so a last line still being written does not count; waiting for Lines(...) >= 1
// therefore waits for a whole line.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Each test has its own home directory and at most one daemon at a time. Start comes first, as
// most helpers go through daemon_; the checks then compare what the program printed with what the
// daemon saw.
class Policy : public ::testing::Test {
 protected:
  // A fatal assertion only leaves this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well. On a second call the new daemon is already running when emplace
  // destroys the old one; to take over the same port, the old one has to be reset first.
  void Start(const std::string& scenario, std::vector<std::string> args = {}) {
    auto started = StandinDaemon::Start(std::move(args), scenario);
    ASSERT_TRUE(started) << started.error().message;
    daemon_.emplace(std::move(*started));
  }

  // zorvactl with `args` against the daemon, HOME a fresh directory.
  testsupport::RunResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    // The program and its --url go before the command. With no daemon the address is port 1 on the
    // loopback.
    args.insert(args.begin(), {testsupport::ZorvactlPath(), "--url", daemon_ ? daemon_->BaseUrl() : "http://127.0.0.1:1"});
    std::vector<std::string> full = testsupport::ProgramEnv(home_.path());
    full.insert(full.end(), env.begin(), env.end());
    auto r = testsupport::RunCapture(args, full, "", testsupport::Patience(testsupport::Wait::Big));
    EXPECT_TRUE(r) << r.error().message;
    // A run that could not be made is already recorded as a failure; the empty result only lets
    // the caller's checks go on without a crash.
    return r ? *r : testsupport::RunResult{};
  }

  // zorvactl with `args` started against the daemon on `port`.
  testsupport::PipedChild Spawn(std::vector<std::string> args, int port = 0) {
    // Port 0 means the running daemon's own port, so daemon_ must hold one then.
    const std::string url = "http://127.0.0.1:" + std::to_string(port != 0 ? port : daemon_->port());
    args.insert(args.begin(), {testsupport::ZorvactlPath(), "--url", url});
    auto child = testsupport::SpawnPiped(args, testsupport::ProgramEnv(home_.path()));
    EXPECT_TRUE(child) << child.error().message;
    return child ? std::move(*child) : testsupport::PipedChild{};
  }

  // Until the daemon has seen `count` probes, or patience runs out.
  void AwaitProbes(int count) {
    // Counts probes that have arrived, not those answered, which is why callers sleep a little
    // afterwards. Running out of patience is not reported here; it shows in the checks that
    // follow. A count that cannot be fetched is taken as 0 and asked for again.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Patience(testsupport::Wait::Start);
    while (daemon_->DelayRequests().value_or(0) < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The daemon's recorded requests with this method whose path contains `path_part`, in the order
  // recorded. The empty default is found in every path, so Sent("PUT") gives every change sent.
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
  // Empty until Start, and again while a test plays a daemon that is gone. Declared after home_,
  // so it is destroyed before the directory.
  std::optional<StandinDaemon> daemon_;
};

TEST_F(Policy, ParallelHoldsTheProbesInFlight) {
  // With 24 members at 80 ms each, three at a time take about 8 turns or 640 ms, and one at a time
  // about 1.9 s.
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario(Numbered(24), "m1", R"({"*":{"ms":80}})")));
  for (const auto& [parallel, command] : {std::pair{"3", "test"}, {"1", "best"}}) {
    ASSERT_TRUE(daemon_->Reset());
    auto r = Run({command, "G", "--parallel", parallel});
    EXPECT_EQ(testsupport::ExitCode(r), 0) << r.err;
    EXPECT_EQ(daemon_->DelayRequests().value_or(0), 24);
    // Equality checks both sides: the limit is never exceeded, and it is really reached, so a
    // program that probed one by one would fail the case of 3.
    EXPECT_EQ(daemon_->MaxInflightDelay().value_or(0), std::stoi(parallel)) << command;
  }
  // Without it, test and best start every probe at once (probes slow
  // enough for the last to start before the first ends, also emulated).
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario(Numbered(24), "m1", R"({"*":{"ms":1500}})")));
  EXPECT_EQ(testsupport::ExitCode(Run({"test", "G"})), 0);
  EXPECT_EQ(daemon_->MaxInflightDelay().value_or(0), 24);
}

TEST_F(Policy, TimeoutAndProbeUrlReachTheProbe) {
  // "slow" is listed first but expected last, so the order of the output has to come from the
  // delays and not from the listing. With --timeout 300 the 700 ms member becomes "Timeout", and
  // the status stays 0.
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"slow", "fast"}, "fast", R"({"slow":{"ms":700},"fast":{"ms":5}})")));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // A part of the query that each probe must carry. The "&" closing the timeout cases keeps
    // timeout=300 from matching timeout=3000. The probe URL is expected percent-encoded, so its
    // own "?a=b" cannot be taken for parameters of the request. The last case gives both option
    // and variable, and the option wins.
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
    EXPECT_EQ(testsupport::ExitCode(r), 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    const auto probes = Sent("GET", "/delay");
    // One probe for each of the two members; Reset before the run keeps earlier cases out of the
    // count.
    ASSERT_EQ(probes.size(), 2u);
    for (const auto& p : probes) { EXPECT_NE(p.query.find(c.query), std::string::npos) << p.query; }
  }
}

TEST_F(Policy, TestControlsOutOfRangeAreUsageErrors) {
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a"}, "a", R"({"*":{"ms":5}})")));
  // Numbers sit just past the ends of their ranges: 0 and 1001 for 1 to 1000, 99 and 60001 for 100
  // to 60000. The messages name the source of the bad value, option or variable, and `err` need
  // only be a part of them.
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
    EXPECT_EQ(testsupport::ExitCode(r), 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The values are refused before any probe goes out, so a mistyped option has no effect on the
    // daemon.
    EXPECT_TRUE(Sent("GET", "/delay").empty());
  }
}

// Each policy against scripted members a, b and c: the line printed, the
// change sent or not, and the status.
TEST_F(Policy, BestKeepsOrChangesAsItsPolicySays) {
  // A change needs a gain larger than the tolerance: at 50, going from 150 ms to 100 ms gains
  // exactly 50 and a stays, while from 200 ms it gains 100 and b is taken. A current member that
  // failed gets no such protection, even at tolerance 1000.
  const struct {
    const char* what;
    std::string now;
    std::string delays;
    // With --on-failure a current member that answers stays, even at 300 ms against 10 ms. One
    // that --match leaves out is still probed and can stay; the pattern only limits what may
    // replace it.
    std::vector<std::string> options;
    // 0 also when nothing changes, 1 when no member answered, 3 when a probe's connection is lost.
    // In the last two cases nothing is printed on standard output and no change is sent.
    int status;
    // Chosen member and its delay, then the old member and its delay, then the reason. With
    // samples the delay is the median: a's 10, 300, 290 give 290, b's 250, 20, 260 give 250, c has
    // 270, so b wins. The lowest sample would have picked a. One failed sample rules a member out,
    // so a's 10, 504, 10 loses to b's 50.
    std::string out;
    std::string put;  // the member sent; none when empty
    std::string err;  // a part of it
  } cases[] = {
      {"tolerance kept", "a", R"({"a":{"ms":150},"b":{"ms":100},"c":{"ms":400}})", {"--tolerance", "50"}, 0,
       "a\t150ms\ta\t150ms\tunchanged\n", "", ""},
      {"tolerance exceeded", "a", R"({"a":{"ms":200},"b":{"ms":100},"c":{"ms":400}})", {"--tolerance", "50"}, 0,
       "b\t100ms\ta\t200ms\tfaster\n", "b", ""},
      {"a tie keeps the current", "b", R"({"a":{"ms":100},"b":{"ms":100},"c":{"ms":100}})", {}, 0,
       "b\t100ms\tb\t100ms\tunchanged\n", "", ""},
      {"the current failing", "a", R"({"a":{"ms":5,"status":503},"b":{"ms":300},"c":{"ms":200}})",
       {"--tolerance", "1000"}, 0, "c\t200ms\ta\tError\tcurrent failed\n", "c", ""},
      {"on failure, the current answering", "a", R"({"a":{"ms":300},"b":{"ms":10},"c":{"ms":20}})", {"--on-failure"},
       0, "a\t300ms\ta\t300ms\tunchanged\n", "", ""},
      {"on failure, the current timing out", "a", R"({"a":{"ms":900},"b":{"ms":30},"c":{"ms":20}})",
       {"--on-failure", "--timeout", "400"}, 0, "c\t20ms\ta\tTimeout\tcurrent failed\n", "c", ""},
      {"samples with one failure", "c", R"({"a":[{"ms":10},{"ms":5,"status":504},{"ms":10}],"b":{"ms":50},"c":{"ms":80}})",
       {"--samples", "3"}, 0, "b\t50ms\tc\t80ms\tfaster\n", "b", ""},
      {"samples: the median", "c", R"({"a":[{"ms":10},{"ms":300},{"ms":290}],"b":[{"ms":250},{"ms":20},{"ms":260}],"c":{"ms":270}})",
       {"--samples", "3"}, 0, "b\t250ms\tc\t270ms\tfaster\n", "b", ""},
      {"the current that --match leaves out", "a", R"({"a":{"ms":10},"b":{"ms":50},"c":{"ms":60}})",
       {"--match", "^[bc]$"}, 0, "a\t10ms\ta\t10ms\tunchanged\n", "", ""},
      {"a dry run", "a", R"({"a":{"ms":90},"b":{"ms":50},"c":{"ms":60}})", {"--dry-run"}, 0,
       "b\t50ms\ta\t90ms\tfaster\n", "", ""},
      {"a test cut short", "a", R"({"a":{"ms":90},"b":{"ms":5,"lost":true},"c":{"ms":60}})", {}, 3, "", "",
       "/proxies/b/delay?timeout=5000&"},
      {"nothing answering", "a", R"({"*":{"ms":5,"status":503}})", {}, 1, "", "",
       "zorvactl: no member of \"G\" answered its probe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The delays are part of the scenario a daemon is started with, so each case needs a daemon of
    // its own, which also begins with no requests recorded.
    ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a", "b", "c"}, c.now, c.delays)));
    std::vector<std::string> args{"best", "G"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = Run(args);
    EXPECT_EQ(testsupport::ExitCode(r), c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An empty `err` demands silence on standard error rather than skipping the check.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    const auto puts = Sent("PUT");
    if (c.put.empty()) {
      EXPECT_TRUE(puts.empty());
    } else {
      ASSERT_EQ(puts.size(), 1u);
      EXPECT_EQ(puts[0].body, R"({"name":")" + c.put + R"("})");
    }
    // The sample count is read back from the options; the size test also keeps options[0] from
    // being read when there are none.
    const int samples = c.options.size() == 2 && c.options[0] == "--samples" ? std::stoi(c.options[1]) : 1;
    // Three members times the samples, the current one included even when --match leaves it out. A
    // test cut short need not have sent them all, so only status 0 is held to the count.
    if (c.status == 0) { EXPECT_EQ(Sent("GET", "/delay").size(), 3u * static_cast<std::size_t>(samples)); }
  }
}

TEST_F(Policy, BestJsonSaysTheChoiceTheOldMemberAndWhy) {
  // a fails with 504, so "old_delay" is null in JSON, where the plain output would put a word in
  // place of the number.
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a", "b"}, "a", R"({"a":{"ms":5,"status":504},"b":{"ms":40}})")));
  auto r = Run({"best", "G", "--json"});
  EXPECT_EQ(testsupport::ExitCode(r), 0) << r.err;
  EXPECT_EQ(r.out, R"({"group":"G","member":"b","delay":40,"old":"a","old_delay":null,"why":"current failed"})" "\n");
  // --tolerance accepts 0, so its case uses -1, while --samples starts at 1. --on-failure belongs
  // to best, and test refuses it as an unknown option.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"best", "G", "--samples", "0"}, "--samples takes a whole number from 1 to 10, not \"0\""},
      {{"best", "G", "--samples", "11"}, "--samples takes a whole number from 1 to 10"},
      {{"best", "G", "--tolerance", "-1"}, "--tolerance takes a whole number from 0 to 60000"},
      {{"test", "G", "--on-failure"}, "the command test takes no option --on-failure"},
  };
  for (const auto& c : refused) {
    auto bad = Run(c.args);
    EXPECT_EQ(testsupport::ExitCode(bad), 2);
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
  }
}

// Four rounds: a, the current member, degrades in the second and
// recovers in the third; c recovers in the fourth, faster than a.
TEST_F(Policy, WatchSwitchesAsMembersDegradeAndRecover) {
  // Each list is used up one entry per round. Round 1 keeps a at 10 ms; in round 2 a fails and b's
  // 50 ms wins; in round 3 a is back at 10 ms; in round 4 a has 200 ms and c 20 ms. The listing
  // goes on naming a as current after a change, so the last switch reads a → c and round 3 has
  // nothing to say.
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a", "b", "c"}, "a",
                                              R"({"a":[{"ms":10},{"ms":5,"status":504},{"ms":10},{"ms":200}],)"
                                              R"("b":{"ms":50},)"
                                              R"("c":[{"ms":5,"status":503},{"ms":5,"status":503},{"ms":5,"status":503},{"ms":20}]})")));
  for (const bool json : {false, true}) {
    // Also puts the scripted delays back to their first entries; without it the second pass would
    // not see the same four rounds.
    ASSERT_TRUE(daemon_->Reset());
    std::vector<std::string> args{"watch", "G", "--every", "1s", "--count", "4"};
    if (json) args.push_back("--json");
    auto r = Run(args);
    EXPECT_EQ(testsupport::ExitCode(r), 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Four rounds but two lines: a round that changes nothing prints nothing.
    EXPECT_EQ(Lines(r.out), 2u) << r.out;
    // A 504 from the daemon is shown as "Timeout", where a 503 would be "Error". The text form has
    // the time without a zone, while the JSON form carries the offset.
    const std::regex text(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\ta → b\tTimeout → 50ms\tcurrent failed\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\ta → c\t200ms → 20ms\tfaster\n");
    const std::regex objects(
        R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d","group":"G","old":"a","old_delay":null,"member":"b","delay":50,"why":"current failed"\}\n)"
        R"(\{"time":"[^"]+","group":"G","old":"a","old_delay":200,"member":"c","delay":20,"why":"faster"\}\n)");
    EXPECT_TRUE(std::regex_match(r.out, json ? objects : text)) << r.out;
    const auto puts = Sent("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].body, R"({"name":"b"})");
    EXPECT_EQ(puts[1].body, R"({"name":"c"})");
    // Three members in each of four rounds; a member that failed is probed again in the next
    // round.
    EXPECT_EQ(Sent("GET", "/delay").size(), 12u);
  }
}

// The daemon goes away after the first round and comes back on its port:
// one line when it cannot be reached, one when it can again, and the
// switch the round after.
TEST_F(Policy, WatchSaysOnceWhenTheDaemonGoesAwayAndOnceWhenItIsBack) {
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a", "b"}, "a", R"({"a":{"ms":5},"b":{"ms":40}})")));
  // Kept because the daemon object is about to go, and its successor must listen on the address
  // the child was given.
  const int port = daemon_->port();
  auto child = Spawn({"watch", "G", "--every", "1s"});
  ASSERT_GT(child.pid, 0);
  // Two probes are the whole first round, one for each member.
  AwaitProbes(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first round's end
  daemon_->Stop();
  // Destroyed before the next Start, so that the port is free when the new daemon asks for it.
  daemon_.reset();
  // Three rounds or so without a daemon.
  const std::string gone = ReadUntil(child.err.get(), std::chrono::milliseconds(3500), [](const std::string&) { return false; });
  // The condition above is never true, so the read lasts the full 3.5 s and would catch a second
  // complaint from a later round.
  EXPECT_EQ(Lines(gone), 1u) << gone;
  // The listing's GET, or a probe of the round the daemon left in.
  EXPECT_TRUE(gone.starts_with("zorvactl: ")) << gone;
  // The quote is left open after /proxies so that both the listing's address and a member's probe
  // address match.
  EXPECT_NE(gone.find("Get \"http://127.0.0.1:" + std::to_string(port) + "/proxies"), std::string::npos) << gone;
  ASSERT_NO_FATAL_FAILURE(
      Start(GroupScenario({"a", "b"}, "a", R"({"a":{"ms":5,"status":503},"b":{"ms":40}})"), {"--port", std::to_string(port)}));
  // The complaint was already drained into `gone`, so this starts with whatever the child says
  // next.
  const std::string back = ReadUntil(child.err.get(), testsupport::Patience(testsupport::Wait::Start),
                                     [](const std::string& e) { return Lines(e) >= 1; });
  EXPECT_EQ(back, "zorvactl: the daemon answers again\n");
  // The first round found a best at 5 ms and printed nothing, so the first line on standard output
  // is the switch. It comes because the new daemon has a failing.
  const std::string line = ReadUntil(child.out.get(), testsupport::Patience(testsupport::Wait::Start),
                                     [](const std::string& o) { return Lines(o) >= 1; });
  EXPECT_NE(line.find("\ta → b\tError → 40ms\tcurrent failed\n"), std::string::npos) << line;
  ::kill(child.pid, SIGTERM);
  const auto status = testsupport::ReapWithin(child.pid, testsupport::Patience(testsupport::Wait::Start));
  ASSERT_TRUE(status);
  // The child must exit by itself with 0; a process killed by the signal's default action would
  // fail WIFEXITED.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// SIGTERM and SIGINT between rounds and during one: status 0 at once, and
// nothing changed by a round cut short.
TEST_F(Policy, WatchEndsAtASignalBetweenAndDuringRounds) {
  // In the "between" cases both probes are answered within 40 ms and the child is waiting for its
  // next round. In the "during" cases a has failed and b is still held open, so a round judged on
  // half its answers would have something to complain about.
  const struct {
    const char* what;
    std::string delays;
    int signal;
  } cases[] = {
      {"between, SIGTERM", R"({"a":{"ms":5},"b":{"ms":40}})", SIGTERM},
      {"between, SIGINT", R"({"a":{"ms":5},"b":{"ms":40}})", SIGINT},
      {"during, SIGTERM", R"({"a":{"ms":5,"status":503},"b":{"ms":60000,"past_timeout":true}})", SIGTERM},
      {"during, SIGINT", R"({"a":{"ms":5,"status":503},"b":{"ms":60000,"past_timeout":true}})", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(GroupScenario({"a", "b"}, "a", c.delays)));
    // With an hour between rounds no second round can start, so the child can only end in time
    // because of the signal.
    auto child = Spawn({"watch", "G", "--every", "1h"});
    ASSERT_GT(child.pid, 0);
    AwaitProbes(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the fast probes answered
    ::kill(child.pid, c.signal);
    const auto status = testsupport::ReapWithin(child.pid, testsupport::Patience(testsupport::Wait::Start));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The child has been reaped, so everything it wrote is already in the pipe and a short limit
    // is enough.
    EXPECT_EQ(ReadUntil(child.out.get(), std::chrono::milliseconds(100), [](const std::string&) { return false; }), "");
    EXPECT_EQ(ReadUntil(child.err.get(), std::chrono::milliseconds(100), [](const std::string&) { return false; }), "");
    EXPECT_TRUE(Sent("PUT").empty());
  }
}

TEST_F(Policy, WatchProbesGentlyAndRefusesAShortInterval) {
  // All 100 members tie at 400 ms, so the current m1 stays and the single round prints nothing.
  ASSERT_NO_FATAL_FAILURE(Start(GroupScenario(Numbered(100), "m1", R"({"*":{"ms":400}})")));
  auto r = Run({"watch", "G", "--count", "1"});
  EXPECT_EQ(testsupport::ExitCode(r), 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(daemon_->DelayRequests().value_or(0), 100);
  // Without --parallel watch holds 32 probes at once, unlike test and best, which start them all.
  // 100 probes take four turns, about 1.6 s.
  EXPECT_EQ(daemon_->MaxInflightDelay().value_or(0), 32);
  // Two are too short, "1" lacks a unit, "s" lacks a number, "1d" has a unit that is not accepted,
  // and "-1s" is negative.
  for (const std::string every : {"500ms", "0s", "1", "s", "1d", "-1s"}) {
    auto bad = Run({"watch", "G", "--every", every});
    EXPECT_EQ(testsupport::ExitCode(bad), 2) << every;
    EXPECT_NE(bad.err.find("--every takes a duration of at least 1s, such as 30s, 5m or 1h, not \"" + every + "\""),
              std::string::npos)
        << bad.err;
  }
  // A group that does not exist ends watch at once with a usage error, whereas a daemon that
  // cannot be reached later on is waited for.
  auto unknown = Run({"watch", "Nope", "--count", "1"});
  EXPECT_EQ(testsupport::ExitCode(unknown), 2);
  EXPECT_NE(unknown.err.find("no group \"Nope\""), std::string::npos) << unknown.err;
}

}  // namespace
