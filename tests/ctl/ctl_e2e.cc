#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/own_network.h"
#include "tests/support/paths.h"
#include "tests/support/patience.h"
#include "tests/support/pty_session.h"
#include "tests/support/refusing_port.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/spawn.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"
#include "util/unique_handle.h"

namespace {

namespace fs = std::filesystem;
using testsupport::StandinDaemon;

using testsupport::ZorvactlPath;

// A scenario whose listing holds one Selector group, "Big", of the members
// b1 to bN, with the probes' `delays`.
std::string BigGroupScenario(int members, const std::string& delays) {
  std::string all;
  for (int i = 1; i <= members; ++i) all += (i > 1 ? ",\"b" : "\"b") + std::to_string(i) + "\"";
  const std::string listing = R"({"proxies":{"Big":{"type":"Selector","now":"b1","all":[)" + all + "]}}}";
  return R"({"listing_hex":")" + testsupport::ListingHex(listing) + R"(","delay":)" + delays + "}";
}

// Sends `signal` to the child, then reads its standard output to the end
// and reaps it: what it printed, and its wait status.
std::pair<std::string, int> InterruptAndReap(const testsupport::PipedChild& child, int signal) {
  ::kill(child.pid, signal);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(child.out.get(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  return {out, status};
}

// What `fd` gives until its end, or until `limit` passes.
std::string ReadFor(int fd, std::chrono::milliseconds limit, bool first_line_only = false) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[4096];
  while (!(first_line_only && out.find('\n') != std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buf, first_line_only ? 1 : sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// `argv` run by a shell after `prelude`: a redirection of its own, or a
// signal found ignored.
std::vector<std::string> ThroughShell(const std::string& prelude, const std::string& redirect,
                                      std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"bash", "-c", prelude + "exec \"$0\" \"$@\" " + redirect});
  return argv;
}

// Names that need encoding in a path, an emoji and an invalid byte, with
// two members equally fast.
const std::string kListing =
    R"({"proxies":{)"
    R"("Sel":{"type":"Selector","now":"A B","all":["A B","x/y","#h","100%","😀 e","bad)" "\xff" R"(","Missing"]},)"
    R"("GLOBAL":{"type":"Fallback","now":"Sel","all":["Sel","A B"]},)"
    R"("Auto":{"type":"URLTest","now":"A B","all":["A B"]},)"
    R"("A B":{"type":"Shadowsocks","history":[{"time":"1","delay":120},{"time":"2","delay":85}]},)"
    R"("x/y":{"type":"Vmess","history":[]},)"
    R"("#h":{"type":"Trojan","history":[{"delay":0}]},)"
    R"("100%":{"type":"Http"},)"
    R"("😀 e":{"type":"Socks5"},)"
    R"("bad)" "\xff" R"(":{"type":"Direct"}}})";

const std::string kDelays =
    R"({"A B":{"ms":120},"x/y":{"ms":50},"#h":{"ms":50},"100%":{"ms":5,"status":503},)"
    R"("😀 e":{"ms":5,"status":504},"*":{"ms":200}})";

std::string Scenario(const std::string& extra = "") {
  return R"({"listing_hex":")" + testsupport::ListingHex(kListing) + R"(","delay":)" + kDelays + extra + "}";
}

class Ctl : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args = {}, const std::string& scenario = Scenario()) {
    auto started = StandinDaemon::Start(std::move(args), scenario);
    ASSERT_TRUE(started) << started.error().message;
    daemon_.emplace(std::move(*started));
  }

  // zorvactl with `args`, HOME a fresh directory and the daemon's URL stored.
  testsupport::RunResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return RunArgv(Argv(std::move(args)), std::move(env));
  }

  // The command line of zorvactl with `args`, the daemon's URL stored.
  std::vector<std::string> Argv(std::vector<std::string> args) {
    if (daemon_ && !stored_) {
      EXPECT_TRUE(testsupport::WriteSettings(home_.path(), daemon_->BaseUrl(), ""));
      stored_ = true;
    }
    args.insert(args.begin(), ZorvactlPath());
    return args;
  }

  testsupport::RunResult RunArgv(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
    std::vector<std::string> full = testsupport::ProgramEnv(home_.path());
    full.insert(full.end(), env.begin(), env.end());
    auto r = testsupport::RunCapture(argv, full, "", testsupport::Patience(testsupport::Wait::Big));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : testsupport::RunResult{};
  }

  // Until the daemon has seen `count` probes, or patience runs out.
  void AwaitDelayRequests(int count) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Patience(testsupport::Wait::Start);
    while (daemon_->DelayRequests().value_or(0) < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<StandinDaemon::Request> Sent(const std::string& method) {
    std::vector<StandinDaemon::Request> out;
    auto all = daemon_->Requests();
    EXPECT_TRUE(all);
    for (auto& r : all.value_or(std::vector<StandinDaemon::Request>{})) {
      if (r.method == method) out.push_back(r);
    }
    return out;
  }

  testsupport::TempDir home_;
  std::optional<StandinDaemon> daemon_;
  bool stored_ = false;
};

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // exactly
  std::string err;  // a part of it
};

void Check(const Case& c, const testsupport::RunResult& r) {
  std::string line;
  for (const auto& a : c.args) line += " [" + a + "]";
  EXPECT_EQ(testsupport::ExitCode(r), c.status) << line << "\n" << r.err;
  EXPECT_EQ(r.out, c.out) << line;
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "") << line;
  } else {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
  }
}

TEST_F(Ctl, ReadingCommandsInBothForms) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string url = daemon_->BaseUrl();
  const std::string bad = "bad\xEF\xBF\xBD";
  const Case cases[] = {
      {{"status"}, 0, url + "\trule\t9 entries\t2 groups\n", ""},
      {{"status", "--json"}, 0, R"({"url":")" + url + R"(","mode":"rule","entries":9,"groups":2})" "\n", ""},
      {{"mode"}, 0, "rule\n", ""},
      {{"--json", "mode"}, 0, "{\"mode\":\"rule\"}\n", ""},
      {{"groups"}, 0, "Sel\tA B\nGLOBAL\tSel\n", ""},
      {{"groups", "--json"}, 0,
       R"([{"name":"Sel","now":"A B","members":7},{"name":"GLOBAL","now":"Sel","members":2}])" "\n", ""},
      {{"groups", "--names"}, 0, "Sel\nGLOBAL\n", ""},
      {{"members", "Sel"}, 0,
       "*\tA B\tShadowsocks\t85ms\n\tx/y\tVmess\t\n\t#h\tTrojan\t\n\t100%\tHttp\t\n\t😀 e\tSocks5\t\n\t" + bad +
           "\tDirect\t\n\tMissing\t\t\n",
       ""},
      {{"members", "Sel", "--json"}, 0,
       R"([{"name":"A B","type":"Shadowsocks","now":true,"delay":85},{"name":"x/y","type":"Vmess","now":false,"delay":null},)"
       R"({"name":"#h","type":"Trojan","now":false,"delay":null},{"name":"100%","type":"Http","now":false,"delay":null},)"
       R"({"name":"😀 e","type":"Socks5","now":false,"delay":null},{"name":")" + bad + R"(","type":"Direct","now":false,"delay":null},)"
       R"({"name":"Missing","type":null,"now":false,"delay":null}])" "\n",
       ""},
      {{"members", "--names", "GLOBAL"}, 0, "Sel\nA B\n", ""},
      {{"members", "Auto"}, 2, "", "zorvactl: no group \"Auto\"\n"},
      {{"test", "Sel"}, 0,
       "x/y\t50ms\n#h\t50ms\nA B\t120ms\n" + bad + "\t200ms\nMissing\t200ms\n100%\tError\n😀 e\tTimeout\n", ""},
      {{"test", "Sel", "--json", "--match", "^(a|#)", "-i"}, 0,
       R"([{"name":"#h","delay":50,"label":"50ms"},{"name":"A B","delay":120,"label":"120ms"}])" "\n", ""},
      {{"best", "Sel", "--dry-run"}, 0, "x/y\t50ms\tA B\t120ms\tfaster\n", ""},
      {{"help-me"}, 2, "", "zorvactl: unknown command \"help-me\""},
      {{"groups", "--dry-run"}, 2, "", "takes no option --dry-run"},
      {{"test", "Sel", "--match", "("}, 2, "", "zorvactl: --match (: "},
      {{"mode", "sideways"}, 2, "", "no mode \"sideways\""},
      {{"log", "--level", "loud"}, 2, "", "no log level \"loud\""},
  };
  for (const Case& c : cases) Check(c, Run(c.args));
  EXPECT_TRUE(Sent("PUT").empty());
  EXPECT_TRUE(Sent("PATCH").empty());
}

// What the records accept, every command reads alike: a key they fold onto
// "proxies" (a long s), an entry's name with a lone surrogate (read as
// U+FFFD), and a probe's answer with more after its JSON value.
TEST_F(Ctl, TextsTheRecordsAcceptReadTheSameEverywhere) {
  const std::string x = "X\xEF\xBF\xBD";
  const std::string members = R"({"G":{"type":"Selector","now":"A","all":["A","X\ud800"]},)"
                              R"("A":{"type":"Vmess","history":[{"delay":30}]},)"
                              R"("X\ud800":{"type":"Trojan","history":[{"delay":40}]}})";
  const std::string delays = R"({"A":{"ms":1,"body":"{\"delay\":5}garbage"},"*":{"ms":1,"body":"{\"delay\":7}"}})";
  const std::vector<Case> both = {
      {{"groups"}, 0, "G\tA\n", ""},
      {{"members", "G", "--json"}, 0,
       R"([{"name":"A","type":"Vmess","now":true,"delay":30},{"name":")" + x +
           R"(","type":"Trojan","now":false,"delay":40}])" "\n",
       ""},
      {{"members", "G"}, 0, "*\tA\tVmess\t30ms\n\t" + x + "\tTrojan\t40ms\n", ""},
      {{"test", "G", "--json"}, 0,
       R"([{"name":"A","delay":5,"label":"5ms"},{"name":")" + x + R"(","delay":7,"label":"7ms"}])" "\n", ""},
  };
  for (const std::string key : {"proxies", "proxie\\u017f"}) {
    SCOPED_TRACE(key);
    const std::string listing = "{\"" + key + "\":" + members + "}";
    stored_ = false;
    ASSERT_NO_FATAL_FAILURE(
        Start({}, R"({"listing_hex":")" + testsupport::ListingHex(listing) + R"(","delay":)" + delays + "}"));
    for (const Case& c : both) Check(c, Run(c.args));
  }
}

TEST_F(Ctl, ChangesSendTheSameRequestsAsTheScreens) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Change {
    Case run;
    std::string method, path, body;  // the one change sent; none when empty
  };
  const Change changes[] = {
      {{{"select", "Sel", "x/y"}, 0, "", ""}, "PUT", "/proxies/Sel", R"({"name":"x/y"})"},
      {{{"select", "--", "GLOBAL", "A B"}, 0, "", ""}, "PUT", "/proxies/GLOBAL", R"({"name":"A B"})"},
      {{{"best", "Sel", "--json"}, 0, R"({"group":"Sel","member":"x/y","delay":50,"old":"A B","old_delay":120,"why":"faster"})" "\n", ""},
       "PUT", "/proxies/Sel", R"({"name":"x/y"})"},
      {{{"best", "Sel", "--match", "^[A#]"}, 0, "#h\t50ms\tA B\t120ms\tfaster\n", ""}, "PUT", "/proxies/Sel", R"({"name":"#h"})"},
      {{{"mode", "direct"}, 0, "", ""}, "PATCH", "/configs", ""},
      {{{"select", "Sel", "b"}, 2, "", "did you mean \"A B\" or \"bad\xEF\xBF\xBD\"?"}, "", "", ""},
      {{{"select", "Sel", "zz"}, 2, "", "zorvactl: no member \"zz\" in the group \"Sel\"\n"}, "", "", ""},
      {{{"select", "Nope", "x/y"}, 2, "", "no group \"Nope\""}, "", "", ""},
      {{{"select", "l", "x/y"}, 2, "", "zorvactl: no group \"l\"\nzorvactl: did you mean \"Sel\" or \"GLOBAL\"?\n"},
       "", "", ""},
      {{{"best", "Sel", "--match", "^zz"}, 2, "", "zorvactl: no member of \"Sel\" matches \"^zz\"\n"}, "", "", ""},
      {{{"test", "Sel", "--match", "Q", "-i"}, 2, "", "zorvactl: no member of \"Sel\" matches \"Q\"\n"}, "", "", ""},
  };
  for (const Change& c : changes) {
    ASSERT_TRUE(daemon_->Reset());
    Check(c.run, Run(c.run.args));
    auto puts = Sent("PUT"), patches = Sent("PATCH");
    auto& sent = c.method == "PATCH" ? patches : puts;
    if (c.method.empty()) {
      EXPECT_TRUE(puts.empty() && patches.empty()) << c.run.args[0];
      EXPECT_EQ(daemon_->DelayRequests().value_or(-1), 0) << c.run.args[0] << ": nothing probed";
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.run.args[0];
    EXPECT_EQ(sent[0].path, c.path);
    if (!c.body.empty()) { EXPECT_EQ(sent[0].body, c.body); }
    if (c.method == "PATCH") { EXPECT_NE(sent[0].body.find("\"mode\":\"direct\""), std::string::npos) << sent[0].body; }
  }
}

TEST_F(Ctl, FailuresEndWithTheirStatus) {
  struct Failing {
    std::string scenario;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Failing cases[] = {
      // Every probe failing: nothing to take.
      {R"({"listing_hex":")" + testsupport::ListingHex(kListing) + R"(","delay":{"*":{"ms":1,"status":503}}})", {"best", "Sel"}, 1,
       "no member of \"Sel\" answered"},
      // A probe refused otherwise: all results, then status 1.
      {R"({"listing_hex":")" + testsupport::ListingHex(kListing) + R"(","delay":{"*":{"ms":1,"status":500,"body":"boom"}}})",
       {"test", "GLOBAL"}, 1, "500: boom"},
      {Scenario(R"(,"put_proxies":{"status":400,"body":"bad request\n"})"), {"select", "Sel", "x/y"}, 1,
       "zorvactl: 400: bad request\n"},
      {Scenario(R"(,"patch_configs":{"status":500,"body":"no"})"), {"mode", "global"}, 1, "zorvactl: 500: no\n"},
      {R"({"listing_raw":"not json"})", {"groups"}, 1, "zorvactl: "},
      {R"({"listing_raw":"not json"})", {"status"}, 3, "/proxies\": "},
      {R"({"configs":{"status":200,"body":"{\"port\":1}"}})", {"mode"}, 1, "carries no mode"},
  };
  for (const Failing& c : cases) {
    stored_ = false;
    ASSERT_NO_FATAL_FAILURE(Start({}, c.scenario));
    auto r = Run(c.args);
    EXPECT_EQ(testsupport::ExitCode(r), c.status) << c.args[0] << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Sent("PUT").empty() || c.status == 1);
    if (c.args[0] == "test") { EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out; }
    if (c.args[0] == "best") { EXPECT_TRUE(Sent("PUT").empty()); }
  }
}

TEST_F(Ctl, TheConnectionFailingIsStatusThree) {
  auto refusing = testsupport::RefusingPort::Open();
  ASSERT_TRUE(refusing);
  for (const std::string command : {"status", "groups", "mode"}) {
    auto r = Run({"--url", refusing->BaseUrl(), command});
    EXPECT_EQ(testsupport::ExitCode(r), 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zorvactl: Get \"" + refusing->BaseUrl() + "/")) << r.err;
  }
  ASSERT_NO_FATAL_FAILURE(Start({"--secret", "right"}));
  // A refused secret is never a refused change: the change's request too
  // is status 3, named with its URL.
  const std::vector<std::vector<std::string>> refused = {
      {"status"}, {"select", "Sel", "x/y"}, {"traffic"}, {"mode", "direct"}};
  for (const auto& args : refused) {
    auto r = Run(args);
    EXPECT_EQ(testsupport::ExitCode(r), 3) << args[0] << r.err;
    EXPECT_TRUE(r.err.starts_with("zorvactl: ")) << r.err;
    EXPECT_NE(r.err.find(" \"" + daemon_->BaseUrl() + "/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\": 401: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(Run({"mode", "direct"}).err.find("Patch \"" + daemon_->BaseUrl() + "/configs\": 401: "), std::string::npos);
  EXPECT_TRUE(Sent("PUT").empty());
  // The secret from the environment, for this run only.
  auto r = Run({"status", "--json"}, {"ZORVA_API_SECRET=right"});
  EXPECT_EQ(testsupport::ExitCode(r), 0) << r.err;
  EXPECT_EQ(testsupport::ReadSettings(home_.path())->secret, "");
}

// A listener on 127.0.0.1 that takes connections and never says a word.
class SilentDaemon {
 public:
  SilentDaemon() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_.get(), 64), 0);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  util::UniqueFd listener_;
  int port_ = 0;
};

// Probes the daemon never answers: status 3 once --max-time has passed,
// and best changes nothing.
TEST_F(Ctl, ProbesNotAnsweredWithinMaxTimeAreStatusThree) {
  ASSERT_NO_FATAL_FAILURE(Start(
      {}, R"({"listing_hex":")" + testsupport::ListingHex(kListing) +
              R"(","delay":{"x/y":{"ms":1},"*":{"ms":60000,"past_timeout":true}}})"));
  for (const std::string command : {"test", "best"}) {
    ASSERT_TRUE(daemon_->Reset());
    // A probe is given its time limit and a second more, --max-time or not.
    const auto r = Run({command, "Sel", "--max-time", "1", "--timeout", "100"});
    EXPECT_EQ(testsupport::ExitCode(r), 3) << command << r.err;
    EXPECT_NE(r.err.find("/delay?timeout=100&url="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\": no whole answer within 1.1 s\n"), std::string::npos) << r.err;
    EXPECT_TRUE(Sent("PUT").empty()) << command;
  }
}

// A daemon that accepts and never answers holds no run past --max-time.
TEST_F(Ctl, ARequestNotAnsweredWithinMaxTimeIsStatusThree) {
  SilentDaemon silent;
  const std::string url = silent.BaseUrl();
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"groups"}, {"mode"}, {"mode", "direct"}, {"select", "G", "m"}, {"test", "G"}, {"best", "G"}};
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), {"--url", url, "--max-time", "0.5"});
    const auto start = std::chrono::steady_clock::now();
    const auto r = Run(args);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testsupport::ExitCode(r), 3) << args[0] << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\"" + url + "/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\": no whole answer within 0.5 s\n"), std::string::npos) << r.err;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, testsupport::Patience());
  }
}

TEST_F(Ctl, UrlAndSecretOverridesLeaveTheStoreAsItWas) {
  ASSERT_NO_FATAL_FAILURE(Start({"--secret", "s3"}));
  auto refusing = testsupport::RefusingPort::Open();
  ASSERT_TRUE(refusing);
  ASSERT_TRUE(testsupport::WriteSettings(home_.path(), refusing->BaseUrl(), "stored"));
  stored_ = true;
  auto r = Run({"groups", "--url", daemon_->BaseUrl()}, {"ZORVA_API_SECRET=s3"});
  EXPECT_EQ(testsupport::ExitCode(r), 0) << r.err;
  EXPECT_EQ(r.out, "Sel\tA B\nGLOBAL\tSel\n");
  auto requests = daemon_->Requests();
  ASSERT_TRUE(requests && !requests->empty());
  EXPECT_EQ(requests->back().Header("Authorization"), "Bearer s3");
  auto settings = testsupport::ReadSettings(home_.path());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->url, refusing->BaseUrl());
  EXPECT_EQ(settings->secret, "stored");

  for (const std::string url : {"ftp://host:1", "http://host/", "127.0.0.1:9090"}) {
    auto rejected = Run({"--url", url, "status"});
    EXPECT_EQ(testsupport::ExitCode(rejected), 2) << url;
    EXPECT_NE(rejected.err.find("zorvactl: --url " + url + ": "), std::string::npos) << rejected.err;
  }
  EXPECT_NE(Run({"--url", "ftp://host:1", "status"}).err.find("Unknown url type."), std::string::npos);

  // No store: the defaults apply and nothing is created.
  testsupport::TempDir empty;
  auto args = std::vector<std::string>{ZorvactlPath(), "--url", daemon_->BaseUrl(), "mode"};
  auto env = testsupport::ProgramEnv(empty.path());
  env.push_back("ZORVA_API_SECRET=s3");
  auto fresh = testsupport::RunCapture(args, env, "");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(testsupport::ExitCode(*fresh), 0) << fresh->err;
  EXPECT_EQ(fresh->out, "rule\n");
  EXPECT_FALSE(fs::exists(empty.path() + "/.config"));
}

// The command that runs a program (appended to it) with `dir` mounted
// read-only, in a user and mount namespace of its own; none, and `why`,
// where this machine allows no such namespace.
std::optional<std::vector<std::string>> ReadOnlyMount(const std::string& dir, std::string& why) {
  const std::vector<std::string> prefix = {
      "unshare", "-rm", "sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", dir};
  std::vector<std::string> probe = prefix;
  probe.push_back("true");
  auto r = testsupport::RunCapture(probe, testsupport::ProgramEnv(dir), "");
  if (!r || testsupport::ExitCode(*r) != 0) {
    why = r ? r->err : r.error().message;
    return std::nullopt;
  }
  return prefix;
}

// Every command reads the store without the settings editor's lock and
// never writes it: a prompt open elsewhere, a file without write
// permission or on a read-only mount all serve `status`.
TEST_F(Ctl, TheStoreIsReadWithoutItsLockAndWithoutWritingIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string file = home_.path() + "/.config/zorva/zorva_cli.db";
  const std::string want = daemon_->BaseUrl() + "\trule\t9 entries\t2 groups\n";
  const std::vector<std::string> argv = Argv({"status"});

  // zorva-cli's URL prompt, open: the file stays locked while it waits.
  {
    auto editor = testsupport::PtySession::Start(
        {.argv = {testsupport::ZorvaCliPath()}, .env = testsupport::ProgramEnv(home_.path()), .cwd = ""});
    ASSERT_TRUE(editor) << editor.error().message;
    ASSERT_TRUE(editor->WaitFor("Exit\r\n", 0, testsupport::Patience(testsupport::Wait::Start))) << editor->Output();
    editor->Send("jjjj\r");
    ASSERT_TRUE(editor->WaitFor("Zorva API Secret\r\n", testsupport::Patience())) << editor->Output();
    const std::size_t mark = editor->Mark();
    editor->Send("\r");
    ASSERT_TRUE(editor->WaitFor(daemon_->BaseUrl() + "\u2588", mark, testsupport::Patience())) << editor->Output();
    Check({{"status", "(prompt open)"}, 0, want, ""}, RunArgv(argv));
    // A change waits for the lock, as a second settings screen does.
    const auto asked = std::chrono::steady_clock::now();
    Check({{"settings", "url", "(prompt open)"}, 1, "", "zorvactl: timeout\n"},
          RunArgv(Argv({"settings", "url", "http://127.0.0.1:1"})));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(900));
  }

  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  Check({{"status", "(mode 0400)"}, 0, want, ""}, RunArgv(argv));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

  // A store that cannot be read at all is named with its place.
  fs::remove(file);
  fs::create_directory(file);
  Check({{"status", "(a directory)"}, 1, "",
         "zorvactl: cannot read the settings store " + file + ": is a directory\n"},
        RunArgv(argv));
}

TEST_F(Ctl, AStoreOnAReadOnlyMountServes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string why;
  const auto mount = ReadOnlyMount(home_.path(), why);
  if (!mount) GTEST_SKIP() << "no user and mount namespace of its own here (unshare -rm): " << why;
  std::vector<std::string> argv = *mount;
  for (const std::string& arg : Argv({"status"})) argv.push_back(arg);
  Check({{"status", "(read-only mount)"}, 0, daemon_->BaseUrl() + "\trule\t9 entries\t2 groups\n", ""},
        RunArgv(argv));
}

// `settings` shows and stores what the settings screen of zorva-cli does,
// the secret only ever from standard input.
TEST_F(Ctl, SettingsRoundTrips) {
  ASSERT_NO_FATAL_FAILURE(Start({"--secret", "hunter2"}));
  const std::string url = daemon_->BaseUrl();
  auto run = [&](std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), ZorvactlPath());
    auto r = testsupport::RunCapture(args, testsupport::ProgramEnv(home_.path()), input);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : testsupport::RunResult{};
  };
  struct Step {
    std::vector<std::string> args;
    std::string input;
    Case want;
  };
  const Step steps[] = {
      // No store: the defaults, and still no store.
      {{"settings"}, "", {{}, 0, "url\thttp://127.0.0.1:9090\nsecret\tnot set\n", ""}},
      {{"settings", "url", "ftp://h:1"}, "", {{}, 2, "", "zorvactl: Unknown url type.\n"}},
      {{"settings", "url", "http://u:pw@bad host"}, "", {{}, 2, "", "zorvactl: parse \"http://u:***@bad host\""}},
      {{"settings", "secret", "hunter2"}, "", {{}, 2, "", "takes no argument"}},
      {{"settings", "secret"}, "", {{}, 2, "", "no secret on standard input"}},
      {{"settings", "colour"}, "", {{}, 2, "", "no setting \"colour\": url or secret\n"}},
      {{"settings", "--url", url}, "", {{}, 2, "", "takes no option --url"}},
      // Stored, the store made; then read back by the commands.
      {{"settings", "url", url}, "", {{}, 0, "", ""}},
      {{"status"}, "", {{}, 3, "", "401"}},
      {{"settings", "secret"}, "hunter2\n", {{}, 0, "", ""}},
      {{"settings", "--json"}, "", {{}, 0, R"({"url":")" + url + R"(","secret":true})" "\n", ""}},
      {{"status"}, "", {{}, 0, url + "\trule\t9 entries\t2 groups\n", ""}},
      // An empty line clears it.
      {{"settings", "secret"}, "\n", {{}, 0, "", ""}},
      {{"settings"}, "", {{}, 0, "url\t" + url + "\nsecret\tnot set\n", ""}},
  };
  for (const Step& step : steps) {
    Case want = step.want;
    want.args = step.args;
    const auto r = run(step.args, step.input);
    Check(want, r);
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
    if (step.args == std::vector<std::string>{"settings"} && step.want.status == 0 && step.want.out.find(url) == std::string::npos) {
      EXPECT_FALSE(fs::exists(home_.path() + "/.config")) << "showing the settings makes no store";
    }
  }
  auto settings = testsupport::ReadSettings(home_.path());
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->url, url);
  EXPECT_EQ(settings->secret, "");
}

// On a terminal the secret is asked for on standard error and not echoed.
TEST_F(Ctl, ASecretTypedOnATerminalIsNotEchoed) {
  ASSERT_NO_FATAL_FAILURE(Start({"--secret", "hunter2"}));
  auto session = testsupport::PtySession::Start({.argv = Argv({"settings", "secret"}),
                                                 .env = testsupport::ProgramEnv(home_.path()),
                                                 .cwd = ""});
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE(session->WaitFor("Secret: ", testsupport::Patience(testsupport::Wait::Start))) << session->Output();
  session->Send("hunter2\r");
  const auto status = session->WaitExit(testsupport::Patience());
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << session->Output();
  EXPECT_EQ(session->Output(), "Secret: \r\n");
  Check({{"status"}, 0, daemon_->BaseUrl() + "\trule\t9 entries\t2 groups\n", ""}, Run({"status"}));
}

TEST_F(Ctl, HelpAndVersionSendNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"best", "--help"}, {"nonsense", "-h"}}) {
    auto r = Run(args);
    EXPECT_EQ(testsupport::ExitCode(r), 0);
    EXPECT_TRUE(r.out.starts_with("Usage: zorvactl")) << r.out;
  }
  auto v = Run({"--version"});
  EXPECT_EQ(v.out, "zorvactl " ZORVA_CLI_VERSION "\n");
  auto requests = daemon_->Requests();
  ASSERT_TRUE(requests);
  EXPECT_TRUE(requests->empty());
}

// `r` with each log line's "time" (RFC 3339, offset included) as "T".
testsupport::RunResult TimesMasked(testsupport::RunResult r) {
  static const std::regex kTime(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")re");
  r.out = std::regex_replace(r.out, kTime, R"("time":"T")");
  return r;
}

TEST_F(Ctl, StreamsEndAfterTheirCount) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"traffic":{"lines":["{\"up\":1500,\"down\":null}","{\"up\":3,\"down\":4}",)"
                                    R"("{\"up\":5,\"down\":6}"]},)"
                                    R"("logs":{"lines":["{\"type\":\"debug\",\"payload\":\"d\"}",)"
                                    R"("{\"type\":\"warning\",\"payload\":\"w\\u001b[31m\"}",)"
                                    R"("{\"type\":\"error\",\"payload\":\"e\"}"],"end":true}})"));
  const Case cases[] = {
      {{"traffic", "--count", "2"}, 0, "1.5 kB/s\t0 B/s\n3 B/s\t4 B/s\n", ""},
      {{"traffic", "--json", "--count=2"}, 0, "{\"up\":1500,\"down\":null}\n{\"up\":3,\"down\":4}\n", ""},
      {{"log", "--json", "--level", "warning", "--count", "2"}, 0,
       "{\"time\":\"T\",\"type\":\"warning\",\"payload\":\"w\\u001b[31m\"}\n"
       "{\"time\":\"T\",\"type\":\"error\",\"payload\":\"e\"}\n",
       ""},
      {{"log", "--level", "silent", "--count", "1"}, 0, "", ""},
  };
  for (const Case& c : cases) Check(c, TimesMasked(Run(c.args)));
  // The local time, with its offset from UTC.
  const auto offset = Run({"log", "--json", "--count", "1"}, {"TZ=ZRV-05:30"});
  EXPECT_TRUE(std::regex_search(offset.out, std::regex(R"re(^\{"time":"\d{4}-[^"]*T[^"]*\+05:30","type":"debug")re")))
      << offset.out;
  auto text = Run({"log", "--level", "warning", "--count", "1"});
  EXPECT_EQ(testsupport::ExitCode(text), 0);
  EXPECT_TRUE(text.out.size() > 20 && text.out.substr(20) == "[warning] w\xEF\xBF\xBD[31m\n") << text.out;
}

// On a terminal narrower than the rate line with its two sparklines, each
// sample still rewrites the one line: cut to the width, it never wraps onto
// a line of its own.
TEST_F(Ctl, TrafficOnANarrowTerminalRewritesOneLine) {
  constexpr int kSamples = 70, kColumns = 80;
  std::string lines;
  for (int i = 1; i <= kSamples; ++i) {
    lines += std::string(i > 1 ? "," : "") + R"("{\"up\":)" + std::to_string(i * 1000003) + R"(,\"down\":)" +
             std::to_string(i * 7000001) + R"(}")";
  }
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"traffic":{"lines":[)" + lines + "]}}"));
  testsupport::PtySession::Options options;
  options.argv = Argv({"traffic", "--count", std::to_string(kSamples)});
  options.env = testsupport::ProgramEnv(home_.path());
  options.cols = kColumns;
  auto session = testsupport::PtySession::Start(options);
  ASSERT_TRUE(session) << session.error().message;
  const auto status = session->WaitExit(testsupport::Patience(testsupport::Wait::Start));
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session->Output();
  const std::string shown = std::regex_replace(session->Output(), std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
  ASSERT_TRUE(shown.ends_with("\r\n")) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
  int texts = 0;
  for (std::size_t from = 0; from < shown.size();) {
    std::size_t end = shown.find('\r', from);
    if (end == std::string::npos) end = shown.size();
    const std::string text = shown.substr(from, end - from);
    // Every character of the line takes one column.
    const auto columns = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(columns, kColumns) << text;
    texts += text.starts_with("\u2191 ") ? 1 : 0;
    from = end + 1;
  }
  EXPECT_EQ(texts, kSamples);
}

// A line that does not decode ends the stream with status 1, after the
// lines before it, however the answer was cut into reads.
TEST_F(Ctl, AStreamThatBreaksPrintsTheLinesBeforeTheBreak) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"traffic":{"lines":["{\"up\":1,\"down\":2}","{\"up\":3,\"down\":4}",)"
                                    R"("{\"up\":-1,\"down\":2}"],"end":true},)"
                                    R"("logs":{"lines":["{\"type\":\"error\",\"payload\":\"e\"}","[1]"],"end":true}})"));
  const Case cases[] = {
      {{"traffic"}, 1, "1 B/s\t2 B/s\n3 B/s\t4 B/s\n", "zorvactl: json: \"up\""},
      {{"traffic", "--json"}, 1, "{\"up\":1,\"down\":2}\n{\"up\":3,\"down\":4}\n", "zorvactl: json: \"up\""},
      {{"log", "--json"}, 1, "{\"time\":\"T\",\"type\":\"error\",\"payload\":\"e\"}\n", "zorvactl: "},
  };
  for (const Case& c : cases) Check(c, TimesMasked(Run(c.args)));
}

// A line longer than the stream reader takes ends the run with status 1,
// the lines before it printed, as for any other fault of the stream (the
// log screen ends quietly there).
TEST_F(Ctl, AnOverlongLineEndsTheStreamAfterTheLinesBeforeIt) {
  const std::string overlong = R"({\"type\":\"error\",\"payload\":\")" + std::string(70000, 'x') + R"(\"})";
  ASSERT_NO_FATAL_FAILURE(Start(
      {}, R"({"logs":{"lines":["{\"type\":\"error\",\"payload\":\"e\"}",")" + overlong + R"("],"end":true}})"));
  Check({{"log", "--json"}, 1, "{\"time\":\"T\",\"type\":\"error\",\"payload\":\"e\"}\n",
         "zorvactl: a line of the stream is longer than 65536 bytes\n"},
        TimesMasked(Run({"log", "--json"})));
}

TEST_F(Ctl, AnInterruptedTestPrintsWhatFinishedAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(
      Start({}, R"({"listing_hex":")" + testsupport::ListingHex(kListing) + R"(","delay":{"x/y":{"ms":1},"*":{"ms":60000,"past_timeout":true}}})"));
  ASSERT_TRUE(testsupport::WriteSettings(home_.path(), daemon_->BaseUrl(), ""));
  for (const std::string command : {"test", "best"}) {
    ASSERT_TRUE(daemon_->Reset());
    auto child = testsupport::SpawnPiped({ZorvactlPath(), command, "Sel"}, testsupport::ProgramEnv(home_.path()));
    ASSERT_TRUE(child);
    AwaitDelayRequests(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // x/y answers
    const auto [out, status] = InterruptAndReap(*child, command == "test" ? SIGINT : SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_TRUE(out.starts_with("x/y\t1ms\n")) << out;
    EXPECT_NE(out.find("Missing\tcanceled\n"), std::string::npos) << out;
    EXPECT_TRUE(Sent("PUT").empty());
  }
}

// A group larger than the bound on probes in flight: every member probed,
// the later ones as earlier ones finish, and the last one the fastest.
TEST_F(Ctl, AGroupBeyondTheProbesInFlightIsProbedThroughout) {
  constexpr int kMembers = 1500;
  std::string expected_test = "b1500\t1ms\n";
  for (int i = 1; i < kMembers; ++i) expected_test += "b" + std::to_string(i) + "\t20ms\n";
  ASSERT_NO_FATAL_FAILURE(Start({}, BigGroupScenario(kMembers, R"({"b1500":{"ms":1},"*":{"ms":20}})")));
  Check({{"test", "Big"}, 0, expected_test, ""}, Run({"test", "Big"}));
  EXPECT_EQ(daemon_->DelayRequests().value_or(0), kMembers);
  ASSERT_TRUE(daemon_->Reset());
  Check({{"best", "Big", "--json"}, 0,
         "{\"group\":\"Big\",\"member\":\"b1500\",\"delay\":1,\"old\":\"b1\",\"old_delay\":20,\"why\":\"faster\"}\n", ""},
        Run({"best", "Big", "--json"}));
  EXPECT_EQ(daemon_->DelayRequests().value_or(0), kMembers);
  auto puts = Sent("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"name":"b1500"})");
}

// Interrupted with names still waiting for their turn: none of them is
// sent after the signal, and every member is printed, canceled.
TEST_F(Ctl, AnInterruptedTestBeyondTheProbesInFlightStartsNoMore) {
  constexpr int kMembers = 1200, kInFlight = 1000;
  std::string expected;
  for (int i = 1; i <= kMembers; ++i) expected += "b" + std::to_string(i) + "\tcanceled\n";
  ASSERT_NO_FATAL_FAILURE(Start({}, BigGroupScenario(kMembers, R"({"*":{"ms":60000,"past_timeout":true}})")));
  ASSERT_TRUE(testsupport::WriteSettings(home_.path(), daemon_->BaseUrl(), ""));
  auto child = testsupport::SpawnPiped({ZorvactlPath(), "test", "Big"}, testsupport::ProgramEnv(home_.path()));
  ASSERT_TRUE(child);
  AwaitDelayRequests(kInFlight);
  const auto [out, status] = InterruptAndReap(*child, SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(daemon_->DelayRequests().value_or(0), kInFlight);
}

// With standard error on a terminal, it shows how far the test is from a
// tenth of a second on, and the line is cleared before the results, also
// when the test was too quick for any progress to show; standard output
// may go elsewhere.
TEST_F(Ctl, ATestOnATerminalShowsItsProgressThenClearsTheLine) {
  const std::string frame = "\r[0-2]/3 ▕[^ ]*▏ ([0-9]+)\\.([0-9])s\x1b\\[K";
  struct Probes {
    std::string delays;
    bool piped;  // standard output through a pipe to the terminal
    bool shown;  // frames come before the clearing; else there may be none
    std::string results;
  };
  for (const Probes& c : {
           Probes{R"({"b1":{"ms":10},"*":{"ms":800}})", true, true, "b1\t10ms\r\nb2\t800ms\r\nb3\t800ms\r\n"},
           Probes{R"({"*":{"ms":1}})", false, false, "b1  1ms\r\nb2  1ms\r\nb3  1ms\r\n"},
       }) {
    SCOPED_TRACE(c.delays);
    ASSERT_NO_FATAL_FAILURE(Start({}, BigGroupScenario(3, c.delays)));
    ASSERT_TRUE(testsupport::WriteSettings(home_.path(), daemon_->BaseUrl(), ""));
    testsupport::PtySession::Options options;
    options.argv = {ZorvactlPath(), "test", "Big"};
    if (c.piped) options.argv = {"sh", "-c", "\"$0\" test Big | cat", ZorvactlPath()};
    options.env = testsupport::ProgramEnv(home_.path());
    auto session = testsupport::PtySession::Start(options);
    ASSERT_TRUE(session) << session.error().message;
    const auto status = session->WaitExit(testsupport::Patience(testsupport::Wait::Start));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    const std::string& out = session->Output();
    const std::size_t cleared = out.rfind("\r\x1b[K");
    ASSERT_NE(cleared, std::string::npos) << out;
    EXPECT_EQ(out.substr(cleared + 4), c.results);
    const std::string frames = out.substr(0, cleared);
    EXPECT_TRUE(std::regex_match(frames, std::regex("(?:" + frame + ")*"))) << out;
    std::vector<int> tenths;
    const std::regex one(frame);
    for (std::sregex_iterator it(frames.begin(), frames.end(), one), end; it != end; ++it) {
      tenths.push_back(std::stoi((*it)[1]) * 10 + std::stoi((*it)[2]));
    }
    if (c.shown) {
      ASSERT_FALSE(tenths.empty()) << out;
    }
    if (!tenths.empty()) {
      EXPECT_GE(tenths.front(), 1);
    }
    for (std::size_t i = 1; i < tenths.size(); ++i) EXPECT_GT(tenths[i], tenths[i - 1]);
  }
}

// Standard output a pipe whose reader goes away, at once or after the
// first line, with SIGPIPE at its default or found ignored (as a service
// manager starts its services): the run ends at once, as by SIGPIPE,
// without a word; a quiet stream or a slow test included.
TEST_F(Ctl, AReaderThatGoesAwayEndsTheRunQuietly) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"listing_hex":")" + testsupport::ListingHex(kListing) +
                                        R"(","delay":{"*":{"ms":60000,"past_timeout":true}},)"
                                        R"("logs":{"lines":["{\"type\":\"info\",\"payload\":\"one\"}"]},)"
                                        R"("traffic":{"lines":["{\"up\":1,\"down\":2}"]}})"));
  struct Gone {
    std::vector<std::string> args;
    bool after_first_line;
  };
  const Gone cases[] = {
      {{"log"}, true},           {{"traffic", "--json"}, true}, {{"log", "--level", "error"}, false},
      {{"test", "Sel"}, false},  {{"groups"}, false},           {{"members", "Sel", "--json"}, false},
  };
  for (const Gone& c : cases) {
    for (const bool ignored : {false, true}) {
      const std::string what = c.args[0] + (ignored ? ", SIGPIPE ignored" : "");
      auto argv = Argv(c.args);
      if (ignored) argv = ThroughShell("trap '' PIPE; ", "", argv);
      auto child = testsupport::SpawnPiped(argv, testsupport::ProgramEnv(home_.path()));
      ASSERT_TRUE(child) << child.error().message;
      if (c.after_first_line) {
        EXPECT_NE(ReadFor(child->out.get(), testsupport::Patience(testsupport::Wait::Start), true), "") << what;
      }
      child->out.Reset();
      const auto status = testsupport::ReapWithin(child->pid, testsupport::Patience(testsupport::Wait::Start));
      ASSERT_TRUE(status) << what << ": still running after its reader went away";
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) << what << ": " << *status;
      EXPECT_EQ(ReadFor(child->err.get(), std::chrono::milliseconds(0)), "") << what;
    }
  }
  EXPECT_TRUE(Sent("PUT").empty());
}

// Under an address space of a fixed size, as `prlimit --as` sets it: a
// thousand members' test fits in 512 MiB (the HTTP layer's loops share a
// few heaps on small stacks), and a listing of 3,000,000 members that does
// not fit in 256 MiB ends the run with the one-line report and status 1,
// never by an abort. Under emulation the emulator reserves the address
// space itself.
TEST_F(Ctl, MemoryWithinALimitAndMemoryThatRunsOut) {
  if (testsupport::ProgramUnderEmulation()) GTEST_SKIP() << "the emulator's own address space";
  struct Limited {
    int members;
    std::vector<std::string> args;
    int mebibytes;
    int status;
  };
  const Limited cases[] = {{1000, {"test", "Big"}, 512, 0}, {3'000'000, {"members", "Big"}, 256, 1}};
  for (const Limited& c : cases) {
    SCOPED_TRACE(c.args[0]);
    daemon_.reset();
    stored_ = false;
    ASSERT_NO_FATAL_FAILURE(Start({}, BigGroupScenario(c.members, R"({"*":{"ms":300}})")));
    const auto r = RunArgv(ThroughShell("ulimit -v " + std::to_string(c.mebibytes * 1024) + "; ", "", Argv(c.args)));
    EXPECT_EQ(testsupport::ExitCode(r), c.status) << r.status << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.members) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(std::regex_match(r.err, std::regex("zorvactl: [^\n]*memory[^\n]*\n"))) << r.err;
    }
  }
}

// The same for a terminal that hangs up while SIGHUP is ignored.
TEST_F(Ctl, AQuietStreamEndsWithItsTerminal) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"logs":{"lines":["{\"type\":\"info\",\"payload\":\"one\"}"]}})"));
  auto session = testsupport::PtySession::Start(
      {.argv = ThroughShell("trap '' HUP; ", "", Argv({"log"})), .env = testsupport::ProgramEnv(home_.path()), .cwd = ""});
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE(session->WaitFor("[info] one", testsupport::Patience(testsupport::Wait::Start))) << session->Output();
  session->HangUp();
  const auto status = session->WaitExit(testsupport::Patience(testsupport::Wait::Start));
  ASSERT_TRUE(status) << "still running after its terminal hung up";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) << *status;
}

// Stopped and continued under a shell's job control while its progress line
// is drawn: nothing drawn while stopped, the line back after `fg`, and
// Ctrl+C then still prints what finished.
TEST_F(Ctl, ATestStoppedAndContinuedDrawsItsProgressAgain) {
  ASSERT_NO_FATAL_FAILURE(Start({}, BigGroupScenario(1200, R"({"*":{"ms":60000,"past_timeout":true}})")));
  auto argv = Argv({"test", "Big"});
  argv.insert(argv.begin(), JOB_SHELL_PATH);
  auto session = testsupport::PtySession::Start({.argv = argv, .env = testsupport::ProgramEnv(home_.path()), .cwd = ""});
  ASSERT_TRUE(session) << session.error().message;
  const auto patience = testsupport::Patience(testsupport::Wait::Start);
  ASSERT_TRUE(session->WaitForRegex("job [0-9]+\r\n", patience)) << session->Output();
  const pid_t job = static_cast<pid_t>(std::stol(session->Output().substr(session->Output().find("job ") + 4)));
  ASSERT_TRUE(session->WaitFor("/1200 ", patience)) << session->Output();
  ::kill(job, SIGTSTP);
  ASSERT_TRUE(session->WaitFor("Stopped\r\n", patience)) << session->Output();
  const std::size_t stopped = session->Mark();
  EXPECT_FALSE(session->WaitFor("/1200 ", stopped, std::chrono::milliseconds(400))) << "drawn while stopped";
  session->Send("\n");
  EXPECT_TRUE(session->WaitFor("/1200 ", stopped, patience)) << session->Output().substr(stopped);
  ::kill(job, SIGINT);
  const auto status = session->WaitExit(patience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 130) << *status;
  EXPECT_NE(session->Output().find("b1200  canceled\r\n"), std::string::npos) << session->Output().substr(stopped);
}

// A full disk or a closed standard output: status 1 and the system's
// words, never a success with the output lost.
TEST_F(Ctl, OutputThatCannotBeWrittenIsAFailure) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string full = "zorvactl: write error: No space left on device\n";
  const std::string closed = "zorvactl: write error: Bad file descriptor\n";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {">/dev/full", {"groups"}},         {">&-", {"groups", "--json"}}, {">/dev/full", {"members", "Sel"}},
      {">/dev/full", {"test", "Sel"}},    {">&-", {"mode"}},             {">/dev/full", {"--help"}},
      {">&-", {"--version"}},
  };
  for (const auto& [redirect, args] : cases) {
    auto r = RunArgv(ThroughShell("", redirect, Argv(args)));
    EXPECT_EQ(testsupport::ExitCode(r), 1) << args[0] << redirect;
    EXPECT_EQ(r.err, redirect == ">&-" ? closed : full) << args[0] << redirect;
  }
}

// A password in the base URL, given or stored, is shown as "***" in every
// failure, also where the URL does not parse; so is the secret where the
// daemon's answer repeats it.
TEST_F(Ctl, CredentialsAreNeverShownInFailures) {
  auto refusing = testsupport::RefusingPort::Open();
  ASSERT_TRUE(refusing);
  const std::string reachable_not = "http://u:hunter2@" + refusing->BaseUrl().substr(7);
  struct Secretive {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Secretive given[] = {
      {{"--url", "http://u:hunter2@bad host:1", "groups"}, 2,
       "zorvactl: --url http://u:***@bad host:1: parse \"http://u:***@bad host:1\": invalid character"},
      {{"--url", "http://u:hunter2@127.0.0.1:1/x/", "mode"}, 2,
       "zorvactl: --url http://u:***@127.0.0.1:1/x/: Unknown url type.\n"},
      {{"--url", reachable_not, "status"}, 3,
       "zorvactl: Get \"http://u:***@" + refusing->BaseUrl().substr(7) + "/proxies\": "},
  };
  for (const Secretive& c : given) {
    auto r = Run(c.args);
    EXPECT_EQ(testsupport::ExitCode(r), c.status) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  }
  ASSERT_TRUE(testsupport::WriteSettings(home_.path(), "http://u:hunter2@bad host:1", ""));
  auto stored = Run({"groups"});
  EXPECT_EQ(testsupport::ExitCode(stored), 3) << stored.err;
  EXPECT_NE(stored.err.find("\"http://u:***@bad host:1/proxies\": invalid character"), std::string::npos) << stored.err;
  EXPECT_EQ(stored.err.find("hunter2"), std::string::npos) << stored.err;

  // A daemon that quotes the request's header back in its refusal.
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"configs":{"status":401,"body":"no such token: Bearer hunter2-token"}})"));
  stored_ = false;
  auto quoted = Run({"mode"}, {"ZORVA_API_SECRET=hunter2-token"});
  EXPECT_EQ(testsupport::ExitCode(quoted), 3) << quoted.err;
  EXPECT_NE(quoted.err.find("/configs\": 401: no such token: Bearer ***\n"), std::string::npos) << quoted.err;
}

// Nor is the secret printed where the daemon's probe answers repeat it: not
// in the labels, not in the JSON, not in the failure.
TEST_F(Ctl, CredentialsAreNeverPrinted) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"listing_hex":")" + testsupport::ListingHex(kListing) +
                                         R"(","delay":{"*":{"ms":1,"status":400,"body":"bad token: Bearer S3CRET"}}})"));
  const Case cases[] = {
      {{"test", "Sel", "--match", "^[A#]"}, 1, "A B\t400: bad token: Bearer ***\n#h\t400: bad token: Bearer ***\n",
       "zorvactl: A B: 400: bad token: Bearer ***\n"},
      {{"test", "Sel", "--json", "--match", "^#"}, 1,
       R"([{"name":"#h","delay":null,"label":"400: bad token: Bearer ***"}])" "\n",
       "zorvactl: #h: 400: bad token: Bearer ***\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args, {"ZORVA_API_SECRET=S3CRET"});
    Check(c, r);
    EXPECT_EQ((r.out + r.err).find("S3CRET"), std::string::npos) << r.out << r.err;
  }
}

// Names with the characters a terminal acts on (C1 controls, a
// right-to-left override) come out of the JSON as escapes, the same
// strings to a reader.
TEST_F(Ctl, JsonEscapesWhatATerminalActsOn) {
  const std::string listing =
      R"({"proxies":{"G":{"type":"Selector","now":"a\u009b2Jb","all":["a\u009b2Jb","\u009d0;t\u0007","\u202egnp.exe"]}}})";
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"listing_hex":")" + testsupport::ListingHex(listing) + R"(","delay":{"\u202egnp.exe":{"ms":1},"*":{"ms":5}}})"));
  const Case cases[] = {
      {{"members", "G", "--json"}, 0,
       R"([{"name":"a\u009b2Jb","type":null,"now":true,"delay":null},)"
       R"({"name":"\u009d0;t\u0007","type":null,"now":false,"delay":null},)"
       R"({"name":"\u202egnp.exe","type":null,"now":false,"delay":null}])" "\n",
       ""},
      {{"groups", "--json"}, 0, R"([{"name":"G","now":"a\u009b2Jb","members":3}])" "\n", ""},
      {{"best", "G", "--json", "--match", "gnp"}, 0,
       R"({"group":"G","member":"\u202egnp.exe","delay":1,"old":"a\u009b2Jb","old_delay":5,"why":"faster"})" "\n", ""},
  };
  for (const Case& c : cases) Check(c, Run(c.args));
}

// The raw names for the completion, but never raw control sequences on a
// terminal.
TEST_F(Ctl, RawNamesGoThroughTheFilterOnATerminal) {
  const std::string listing = R"({"proxies":{"G":{"type":"Selector","now":"c","all":["a\u001b[31mb","c"]}}})";
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"listing_hex":")" + testsupport::ListingHex(listing) + R"("})"));
  auto piped = Run({"members", "G", "--names"});
  EXPECT_EQ(piped.out, "a\x1b[31mb\nc\n");
  auto session = testsupport::PtySession::Start({.argv = Argv({"members", "G", "--names"}),
                                                 .env = testsupport::ProgramEnv(home_.path()),
                                                 .cwd = ""});
  ASSERT_TRUE(session) << session.error().message;
  const auto status = session->WaitExit(testsupport::Patience(testsupport::Wait::Start));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(session->Output(), "a\xEF\xBF\xBD[31mb\r\nc\r\n");
}

// Without a settings file and without --url the default address is the one
// reached, 127.0.0.1:9090: in a network namespace of its own, where that is
// a stand-in daemon started there. The missing store stays missing.
TEST_F(Ctl, WithoutSettingsTheDefaultUrlIsReachedAndNothingIsWritten) {
  testsupport::TempDir scratch;
  std::string why;
  const auto own_network = testsupport::OwnNetwork(scratch.path(), why);
  if (!own_network) {
    GTEST_SKIP() << "no user and network namespace of its own here (unshare -rn), so the default URL "
                    "would reach whatever listens on this machine's 127.0.0.1:9090: "
                 << why;
  }
  std::vector<std::string> args = *own_network;
  args.insert(args.end(), {ZorvactlPath(), "status"});
  auto r = testsupport::RunCapture(args, testsupport::ProgramEnv(home_.path()), "",
                                   testsupport::Patience(testsupport::Wait::Big));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testsupport::ExitCode(*r), 0) << r->err;
  EXPECT_TRUE(r->out.starts_with("http://127.0.0.1:9090\trule\t")) << r->out;
  EXPECT_EQ(r->err, "");
  EXPECT_TRUE(fs::is_empty(home_.path())) << "the store is not created, nor its directory";
}

}  // namespace
