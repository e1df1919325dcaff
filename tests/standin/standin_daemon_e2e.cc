// The stand-in daemon as the end-to-end tests use it: started through the
// test fixture, spoken to over real HTTP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <simdjson.h>

#include "tests/support/paths.h"
#include "tests/support/run_capture.h"
#include "tests/support/standin_daemon.h"
#include "util/descriptor_table.h"

namespace {

using testsupport::StandinDaemon;

// Hands the running daemon over to the calling test. A function that returns a value cannot use
// ASSERT_, so a failed start is recorded through EXPECT_ along with the daemon's own message.
StandinDaemon StartDaemon(std::vector<std::string> args = {}, std::string scenario = "") {
  auto daemon = StandinDaemon::Start(std::move(args), std::move(scenario));
  EXPECT_TRUE(daemon.has_value()) << daemon.error().message;
  return std::move(*daemon);
}

// The client takes only the port, so the daemon has to stay alive for as long as requests are
// made. The read limit of 60 s leaves room for answers that are slow on purpose, such as the 3 s
// probes sent a thousand at a time below.
httplib::Client ClientOf(const StandinDaemon& daemon) {
  httplib::Client client("127.0.0.1", daemon.port());
  client.set_connection_timeout(std::chrono::seconds(10));
  client.set_read_timeout(std::chrono::seconds(60));
  return client;
}

TEST(StandinDaemon, BuiltInListingConfigsAndMemberChange) {
  StandinDaemon daemon = StartDaemon({"--mode", "global"});
  httplib::Client client = ClientOf(daemon);

  auto configs = client.Get("/configs");
  ASSERT_TRUE(configs);
  EXPECT_EQ(configs->body,
            R"({"port":7890,"socks-port":7891,"redir-port":0,"allow-lan":false,"mode":"global","log-level":"info"})");
  // The fields sent as null must be accepted beside the one real change. The answer is a 204, so
  // the new mode is confirmed by asking for the configuration again.
  auto patched = client.Patch("/configs", R"({"allow-lan":null,"log-level":null,"mode":"direct","port":null,"redir-port":null,"socks-port":null})",
                              "application/json");
  ASSERT_TRUE(patched);
  EXPECT_EQ(patched->status, 204);
  EXPECT_NE(client.Get("/configs")->body.find(R"("mode":"direct")"), std::string::npos);
  // A mode the daemon does not know is refused, not stored.
  EXPECT_EQ(client.Patch("/configs", R"({"mode":"sideways"})", "application/json")->status, 400);

  auto proxies = client.Get("/proxies");
  ASSERT_TRUE(proxies);
  simdjson::dom::parser parser;
  // The object and the string views taken from it point into memory that `parser` owns, so they
  // are good only while the parser lives and parses nothing else. A missing key or wrong type
  // throws here, which fails the test.
  simdjson::dom::object all = parser.parse(proxies->body)["proxies"].get_object();
  std::string_view type = all["GLOBAL"]["type"].get_string();
  EXPECT_EQ(type, "Selector");
  std::string_view now = all["Streaming 📺"]["now"].get_string();
  EXPECT_EQ(now, "Proxy");
  type = all["🇯🇵 Tokyo/02"]["type"].get_string();
  EXPECT_EQ(type, "Vmess");

  struct Case {
    std::string path, body;
    int status;
  };
  // Names are percent-encoded as one path segment: `Auto%2FRegion` is the group "Auto/Region", not
  // two segments. The first two changes must succeed, because the listing is checked for them
  // afterwards. The others are an unknown group, a name that is no member of its group, and a body
  // that is not JSON.
  const Case cases[] = {
      {"/proxies/Streaming%20%F0%9F%93%BA", R"({"name":"🇯🇵 Tokyo/02"})", 204},
      {"/proxies/Auto%2FRegion", R"({"name":"Auto"})", 204},
      {"/proxies/Nope", R"({"name":"DIRECT"})", 404},
      {"/proxies/Proxy", R"({"name":"Nope"})", 400},
      {"/proxies/Proxy", R"(not json)", 400},
  };
  for (const Case& c : cases) {
    auto put = client.Put(c.path, c.body, "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, c.status) << c.path << " " << c.body;
  }
  // A fresh listing shows that the accepted changes were kept. The searches are on raw text, so
  // they also pin the order of the keys.
  std::string listing = client.Get("/proxies")->body;
  EXPECT_NE(listing.find(R"("Streaming 📺":{"name":"Streaming 📺","type":"Selector","now":"🇯🇵 Tokyo/02")"),
            std::string::npos);
  // The group's name is not part of this match; "Auto/Region" is recognised by its first members,
  // "Asia" and "Auto".
  EXPECT_NE(listing.find(R"("now":"Auto","all":["Asia","Auto")"), std::string::npos);
}

TEST(StandinDaemon, LatencyProbesScriptedAndBuiltIn) {
  StandinDaemon daemon = StartDaemon({}, R"({"delay": {
      "A B/C": {"ms": 120},
      "Sick": {"ms": 10, "status": 503},
      "Odd": {"status": 500, "body": "boom\n"}}})");
  httplib::Client client = ClientOf(daemon);
  struct Case {
    std::string name_segment;
    int status;
    std::string body;
  };
  // "Sick" scripts a status without a body and gets the usual message for a 503, while the body of
  // "Odd" is passed on as written, line feed included. "A B/C" scripts only a time, which becomes
  // a 200 reporting that time.
  const Case cases[] = {
      {"A%20B%2FC", 200, R"({"delay":120})"},
      {"Sick", 503, R"({"message":"An error occurred in the delay test"})"},
      {"Odd", 500, "boom\n"},
      // Not scripted: the built-in daemon's answers.
      {"%F0%9F%87%B8%F0%9F%87%AC%20Singapore%20Broken%2002", 503,
       R"({"message":"An error occurred in the delay test"})"},
      {"%F0%9F%87%BA%F0%9F%87%B8%20San%20Jose%20Lost%2002", 504, R"({"message":"Timeout"})"},
      {"Nobody", 404, R"({"message":"Resource not found"})"},
  };
  for (const Case& c : cases) {
    auto r = client.Get("/proxies/" + c.name_segment + "/delay?timeout=5000&url=https%3A%2F%2Fx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.name_segment;
    EXPECT_EQ(r->body, c.body) << c.name_segment;
  }
  // A built-in delay is the same for a name every time, and plausible.
  const std::string tokyo = "/proxies/%F0%9F%87%AF%F0%9F%87%B5%20Tokyo%2F02/delay?timeout=5000";
  std::string first = client.Get(tokyo)->body;
  EXPECT_EQ(client.Get(tokyo)->body, first);
  // Skips the nine characters of `{"delay":` and lets atoi stop at the closing brace. An error
  // message in place of a delay reads as 0 and fails the lower bound.
  int ms = std::atoi(first.c_str() + std::string_view(R"({"delay":)").size());
  EXPECT_GE(ms, 40);
  EXPECT_LE(ms, 400);
  // Six cases and two requests for Tokyo. Probes that failed count as well, even the 404 for a
  // name that does not exist.
  EXPECT_EQ(daemon.DelayRequests(), 8);
}

// A probe scripted slower than its timeout is answered 504 at the timeout,
// whatever else it scripts, as a daemon answers it; one scripted past the
// timeout (a wedged daemon) takes its time.
TEST(StandinDaemon, ScriptedProbesHonourTheirTimeout) {
  StandinDaemon daemon = StartDaemon({}, R"({"delay": {
      "Slow": {"ms": 60000, "status": 500, "body": "late"},
      "Wedged": {"ms": 700, "past_timeout": true}}})");
  httplib::Client client = ClientOf(daemon);
  const struct {
    std::string path;
    int status;
    std::string body;
    // The lower bound is strict, since an earlier answer would mean the wait was cut short. The
    // upper one is loose for slow machines, yet 5 s still tells a timeout of 300 ms from the
    // scripted 60 s.
    std::chrono::milliseconds at_least, below;
  } cases[] = {
      {"/proxies/Slow/delay?timeout=300", 504, R"({"message":"Timeout"})", std::chrono::milliseconds(300),
       std::chrono::milliseconds(5000)},
      {"/proxies/Wedged/delay?timeout=100", 200, R"({"delay":700})", std::chrono::milliseconds(700),
       std::chrono::milliseconds(10000)},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Get(c.path);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    EXPECT_GE(took, c.at_least) << c.path;
    EXPECT_LT(took, c.below) << c.path;
  }
}

// The help names every option and says what it does, one a line.
TEST(StandinDaemon, HelpSaysWhatEachOptionDoes) {
  auto r = testsupport::RunCapture({testsupport::StandinDaemonPath(), "--help"}, {}, "");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(WEXITSTATUS(r->status), 0);
  for (std::string option : {"--port N", "--proxies N", "--scenario FILE", "--mode MODE", "--secret S",
                             "--base-path /P", "--slow-listing MS", "--exit-on-stdin-eof", "--help"}) {
    // The line feed and indent in front and the space behind tie the match to the start of an
    // option's own line, so a mention of the option elsewhere in the text does not count.
    const std::size_t at = r->out.find("\n  " + option + " ");
    ASSERT_NE(at, std::string::npos) << option << "\n" << r->out;
    // The search starts one past `at`, because `at` is itself a line feed and would be found
    // again. The length therefore counts that line feed: `--exit-on-stdin-eof` with its indent and
    // one space comes to 23, which is too short to pass without a description.
    const std::size_t end = r->out.find('\n', at + 1);
    EXPECT_GT(end - at, 24u) << option;  // words after the option's column
  }
}

TEST(StandinDaemon, ScriptedStreamsAreSentExactly) {
  // `repeat` runs through the whole list, and `no_final_newline` drops only the very last line
  // feed: the first "tail" keeps its own, the second has none. `end` is needed because a plain Get
  // returns only once the body is complete.
  StandinDaemon daemon = StartDaemon({}, R"({
      "logs": {"lines": ["{\"type\":\"info\",\"payload\":\"a\"}\r", "", "tail"],
               "repeat": 2, "end": true, "no_final_newline": true},
      "traffic": {"status": 500, "lines": ["oops"], "end": true}})");
  httplib::Client client = ClientOf(daemon);
  auto logs = client.Get("/logs");
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->status, 200);
  // Chunked means the length was not announced beforehand. The client joins the chunks, so the
  // body compared next holds only the lines.
  EXPECT_EQ(logs->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(logs->body,
            "{\"type\":\"info\",\"payload\":\"a\"}\r\n\ntail\n{\"type\":\"info\",\"payload\":\"a\"}\r\n\ntail");
  auto traffic = client.Get("/traffic");
  ASSERT_TRUE(traffic);
  EXPECT_EQ(traffic->status, 500);
  // A stream can carry an error status and still send its lines, each with its line feed.
  EXPECT_EQ(traffic->body, "oops\n");
}

TEST(StandinDaemon, BurstAndLongLines) {
  StandinDaemon daemon = StartDaemon({}, R"({
      "logs": {"lines": ["{\"type\":\"debug\",\"payload\":\"x\"}"], "repeat": 200000, "end": true},
      "traffic": {"lines": ["{\"up\":1,\"down\":2}"], "end": true,
                  "line_of_length": {"index": 0, "length": 70000}}})");
  httplib::Client client = ClientOf(daemon);
  auto logs = client.Get("/logs");
  ASSERT_TRUE(logs);
  // Each line is 30 bytes and a line feed, so 200,000 of them make 6,200,000 bytes; a single line
  // lost or cut changes the total.
  EXPECT_EQ(logs->body.size(), 200000u * (std::string_view(R"({"type":"debug","payload":"x"})").size() + 1));
  auto traffic = client.Get("/traffic");
  ASSERT_TRUE(traffic);
  // The long line is inserted before the scripted one, not put in its place, and its length leaves
  // out the line feed: 70,000 + 1, then 17 + 1. This must be an ASSERT_, since substr below throws
  // if the body is shorter than 70,001 bytes.
  ASSERT_EQ(traffic->body.size(), 70000u + 1 + 17 + 1);
  EXPECT_EQ(traffic->body.substr(70001), "{\"up\":1,\"down\":2}\n");
}

TEST(StandinDaemon, BuiltInStreamsAreLinesOfJson) {
  StandinDaemon daemon = StartDaemon();
  for (const char* path : {"/traffic", "/logs"}) {
    httplib::Client client = ClientOf(daemon);
    std::string received;
    // These streams have no end, so the receiver stops the request itself by returning false. Data
    // may arrive in pieces of any size, which is why line feeds are counted over everything
    // received so far. `r` is not checked, as a request broken off this way reports an error.
    auto r = client.Get(path, [&](const char* data, std::size_t size) {
      received.append(data, size);
      return std::count(received.begin(), received.end(), '\n') < 2;  // then hang up
    });
    ASSERT_EQ(std::count(received.begin(), received.end(), '\n'), 2) << path;
    simdjson::dom::parser parser;
    std::string first = received.substr(0, received.find('\n'));
    simdjson::dom::object line = parser.parse(first).get_object();
    if (std::string_view(path) == "/traffic") {
      // A negative number or a fraction would fail here.
      EXPECT_TRUE(line["up"].is_uint64()) << first;
      EXPECT_TRUE(line["down"].is_uint64()) << first;
    } else {
      EXPECT_TRUE(line["type"].is_string()) << first;
      EXPECT_TRUE(line["payload"].is_string()) << first;
    }
  }
}

// Reads the count from Linux's /proc. The 8 skips "Threads:", and atoi passes over the blank that
// follows. Returns -1 if the process is gone or the line is missing.
int ThreadCount(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

/// A client connection that asked for a stream and holds it open.
class OpenStream {
 public:
  // Uses a bare socket because a client's Get would block on a stream without end. Waiting for the
  // first bytes of the answer makes sure the daemon is already serving the stream when its threads
  // are counted. Constructors cannot use ASSERT_, hence EXPECT_ throughout.
  OpenStream(int port, const char* path) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(write(fd_, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char buf[256];
    EXPECT_GT(read(fd_, buf, sizeof buf), 0);  // the answer has begun
  }
  ~OpenStream() { close(fd_); }
  // The object owns its descriptor; a copy would close the same number twice.
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

 private:
  int fd_;
};

TEST(StandinDaemon, EndlessStreamStopsWhenClientLeaves) {
  // The main thread, the signal watcher and the standard input watcher.
  constexpr int kIdleThreads = 3;
  StandinDaemon daemon = StartDaemon();
  {
    // OpenStream can be neither copied nor moved, so the growing vector holds pointers. The end of
    // this block closes all ten connections, and only then can the wait below succeed.
    std::vector<std::unique_ptr<OpenStream>> streams;
    for (int i = 0; i < 5; ++i) {
      streams.push_back(std::make_unique<OpenStream>(daemon.port(), "/traffic"));
      streams.push_back(std::make_unique<OpenStream>(daemon.port(), "/logs"));
    }
    // One thread for each open stream on top of the idle ones: at least 13.
    EXPECT_GE(ThreadCount(daemon.pid()), kIdleThreads + 10);
  }
  // Each stream's thread notices at its next write, within about a second.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ThreadCount(daemon.pid()) > kIdleThreads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Also catches a daemon that died: its count of -1 ends the loop above but is not equal here.
  EXPECT_EQ(ThreadCount(daemon.pid()), kIdleThreads);
}

TEST(StandinDaemon, RecordsRequestsRawAndResets) {
  StandinDaemon daemon = StartDaemon();
  httplib::Client client = ClientOf(daemon);
  // The answers are ignored on purpose; only what the daemon recorded matters, and it records
  // requests for names it does not know too.
  client.Put("/proxies/A%20B%2FC", httplib::Headers{{"Authorization", "Bearer s3cret"}},
             R"({"name":"HK 01"})", "application/json");
  client.Get("/proxies/A/delay?timeout=5000&url=https%3A%2F%2Fwww.example.com%2Fgenerate_204");
  auto requests = daemon.Requests();
  ASSERT_TRUE(requests.has_value()) << requests.error().message;
  ASSERT_EQ(requests->size(), 2u);
  const StandinDaemon::Request& put = (*requests)[0];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.path, "/proxies/A%20B%2FC");
  EXPECT_EQ(put.query, "");
  EXPECT_EQ(put.body, R"({"name":"HK 01"})");
  // Header names are looked up without regard to case; the client sent "Authorization".
  EXPECT_EQ(put.Header("authorization"), "Bearer s3cret");
  EXPECT_EQ(put.Header("Content-Type"), "application/json");
  EXPECT_EQ(put.Header("Content-Length"), "16");
  EXPECT_EQ(put.Header("REMOTE_ADDR"), std::nullopt);  // only what the client sent
  EXPECT_EQ((*requests)[1].query, "timeout=5000&url=https%3A%2F%2Fwww.example.com%2Fgenerate_204");

  ASSERT_TRUE(daemon.Reset().has_value());
  // Asking for the record and resetting it leave no entries of their own, or this would not be 0.
  EXPECT_EQ(daemon.Requests()->size(), 0u);
  EXPECT_EQ(daemon.DelayRequests(), 0);
}

TEST(StandinDaemon, SecretIsRequiredWhenSet) {
  StandinDaemon daemon = StartDaemon({"--secret", "s3cret"});
  httplib::Client client = ClientOf(daemon);
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // No header, the scheme without a token, a wrong token, and the right one.
  const Case cases[] = {
      {{}, 401},
      {{{"Authorization", "Bearer"}}, 401},
      {{{"Authorization", "Bearer wrong"}}, 401},
      {{{"Authorization", "Bearer s3cret"}}, 200},
  };
  for (const Case& c : cases) {
    auto r = client.Get("/configs", c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(r->body, R"({"message":"Unauthorized"})");
    }
  }
  EXPECT_EQ(daemon.Requests()->size(), 4u);  // refused ones are recorded too
}

TEST(StandinDaemon, ScriptedAnswersAndVerbatimListing) {
  const std::string listing = R"({"proxies":{"G":{"type":"Sel\u0065ctor","all":["a"],"now":"a"},"G":{"type":"Selector"}}})";
  StandinDaemon daemon = StartDaemon({}, R"({"mode": "direct", "listing": )" + listing + R"(,
      "configs": {"status": 401, "body": "{\"message\":\"Unauthorized\"}"},
      "put_proxies": {"status": 400, "body": "bad request\n"},
      "patch_configs": {"status": 500, "body": "internal\n"}})");
  httplib::Client client = ClientOf(daemon);
  EXPECT_EQ(client.Get("/proxies")->body, listing);
  auto configs = client.Get("/configs");
  EXPECT_EQ(configs->status, 401);
  EXPECT_EQ(configs->body, R"({"message":"Unauthorized"})");
  auto put = client.Put("/proxies/G", R"({"name":"a"})", "application/json");
  EXPECT_EQ(put->status, 400);
  EXPECT_EQ(put->body, "bad request\n");
  EXPECT_EQ(client.Patch("/configs", R"({"mode":"rule"})", "application/json")->status, 500);

  // A scenario's mode is given back as written, capitals included, unlike a PATCH, which refuses
  // modes it does not know.
  StandinDaemon upper = StartDaemon({}, R"({"mode": "GLOBAL"})");
  EXPECT_NE(ClientOf(upper).Get("/configs")->body.find(R"("mode":"GLOBAL")"), std::string::npos);

  // `listing_raw` is a string, not JSON inside the scenario, so the answer can be something that
  // does not parse.
  StandinDaemon raw = StartDaemon({}, R"({"listing_raw": "not json {", "listing_status": 502})");
  auto body = ClientOf(raw).Get("/proxies");
  EXPECT_EQ(body->status, 502);
  EXPECT_EQ(body->body, "not json {");
}

TEST(StandinDaemon, LargeGeneratedListing) {
  StandinDaemon daemon = StartDaemon({"--proxies", "5000"});
  auto r = ClientOf(daemon).Get("/proxies");
  ASSERT_TRUE(r);
  simdjson::dom::parser parser;
  simdjson::dom::object proxies = parser.parse(r->body)["proxies"].get_object();
  std::size_t singles = 0, selectors = 0;
  for (auto [name, entry] : proxies) {
    std::string_view type = entry["type"].get_string();
    if (type == "Selector") ++selectors;
    // A single proxy is an entry without a member list, leaving out the Direct and Reject types,
    // which are not among the 5000 asked for.
    if (entry["all"].error() != simdjson::SUCCESS && type != "Direct" && type != "Reject") ++singles;
  }
  EXPECT_EQ(singles, 5000u);
  EXPECT_GE(selectors, 3u);
  simdjson::dom::array everything = proxies["All Nodes"]["all"].get_array();
  EXPECT_EQ(everything.size(), 5001u);  // every proxy, and DIRECT
}

TEST(StandinDaemon, ServesThousandProbesAtOnce) {
  constexpr int kProbes = 1000;
  (void)util::RaiseDescriptorLimit();
  // The daemon is started after the descriptor limit is raised because a child process inherits
  // its parent's limits, and both ends need a socket for every probe. "*" answers for any name,
  // and 3 s is long enough for the probes to overlap while staying under their 5 s timeout.
  StandinDaemon daemon = StartDaemon({}, R"({"delay": {"*": {"ms": 3000}}})");
  std::atomic<int> ok{0};
  std::vector<std::thread> probes;
  for (int i = 0; i < kProbes; ++i) {
    // Each thread has a client of its own, as requests sharing one client would wait for each
    // other. `i` is captured by value because the loop goes on changing it.
    probes.emplace_back([&, i] {
      httplib::Client client = ClientOf(daemon);
      auto r = client.Get("/proxies/P" + std::to_string(i) + "/delay?timeout=5000");
      if (r && r->status == 200 && r->body == R"({"delay":3000})") ++ok;
    });
  }
  // Every thread must have ended before `ok` is read, and before the daemon and counter they refer
  // to go away.
  for (std::thread& t : probes) t.join();
  EXPECT_EQ(ok, kProbes);
  EXPECT_EQ(daemon.DelayRequests(), kProbes);
  // All were in flight together, give or take stragglers on a loaded machine;
  // a small pool would have held this to its size.
  EXPECT_GE(daemon.MaxInflightDelay().value_or(0), kProbes / 2);
}

TEST(StandinDaemon, StopsOnSignalAndOnEndOfInput) {
  StandinDaemon daemon = StartDaemon();
  const int port = daemon.port();
  daemon.Stop();
  httplib::Client client("127.0.0.1", port);
  // Nothing listens on the old port any more, so the request yields no response at all.
  EXPECT_FALSE(client.Get("/configs"));

  // That this returns at all shows the program ended by itself when its input did. Port 0 lets the
  // system choose a free port, which is why only the start of the line is compared.
  auto run = testsupport::RunCapture(
      {testsupport::StandinDaemonPath(), "--port", "0", "--exit-on-stdin-eof"}, {}, "");
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_TRUE(run->out.starts_with("listening on 127.0.0.1:")) << run->out;
  EXPECT_TRUE(WIFEXITED(run->status));
}

TEST(StandinDaemon, BadScenarioIsReported) {
  // A misspelt key must stop the daemon from starting. Were it ignored, a test would run against
  // the built-in answers without noticing.
  auto daemon = StandinDaemon::Start({}, R"({"lgos": {}})");
  ASSERT_FALSE(daemon.has_value());
  EXPECT_NE(daemon.error().message.find("unknown key \"lgos\""), std::string::npos)
      << daemon.error().message;
}

}  // namespace
