/*
 * Drives Client over real HTTP against local servers and checks both ends: what the server
 * received, and what the caller got back as a decoded record, a stream or an error. The usual path
 * is that a handler gives a canned answer, a Client is pointed at the server's base URL, an
 * operation runs to its end, and the outcome or the server's record is compared with the expected
 * one. Other tests cover failures before anything is sent, a daemon that cannot be reached,
 * redirects, and proxies named in the environment.
 */
#include "api/client.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "api/request.h"
#include "api/round_trip.h"
#include "tests/support/test_server.h"
#include "url/url.h"

namespace api {
namespace {

using testing::ReadAll;
using testing::Seen;
using testing::TestServer;

// Answers every operation of the control API the way the daemon would.
void AnswerLikeTheDaemon(const httplib::Request& request, httplib::Response& response) {
  const std::string& path = request.path;
  // Matched by suffix, so that a base URL with a path of its own, as in /api/configs, is served
  // too. A PATCH of the same path falls through to the empty 204 at the end.
  if (path.ends_with("/configs") && request.method == "GET") {
    response.set_content(R"({"mode":"rule","port":7890})", "application/json");
  } else if (path == "/proxies") {
    response.set_content(R"({"proxies":{"GLOBAL":{"type":"Selector","now":"A","all":["A"]}}})",
                         "application/json");
  } else if (path.ends_with("/delay")) {
    response.set_content(R"({"delay":42})", "application/json");
  } else if (path == "/traffic" || path == "/logs") {
    response.set_content("{}\n", "application/json");
  } else {
    response.status = 204;
  }
}

TEST(ClientTest, EveryOperationSendsItsRequest) {
  TestServer server(AnswerLikeTheDaemon);
  Client client{server.Base(), "s3cret"};
  Context ctx = Context::Make();
  // What a probe asks for when its caller gives neither time limit nor address. The address
  // travels as one query value, so its colon and slashes arrive as %3A and %2F.
  const std::string probe = "?timeout=5000&url=https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204";
  // The whole record is sent even when only the mode changes: fields without a value go out as
  // null, and the keys are in alphabetical order. A change in either breaks the exact comparison
  // below.
  const std::string direct_body =
      R"({"allow-lan":null,"log-level":null,"mode":"direct","port":null,"redir-port":null,"socks-port":null})";
  struct Case {
    std::string what;
    std::function<bool()> call;
    std::string method, target, body;
  };
  const std::vector<Case> cases = {
      {"GetConfigs", [&] { return client.GetConfigs().has_value(); }, "GET", "/configs", ""},
      {"UpdateMode", [&] { return client.UpdateMode(model::Direct).has_value(); }, "PATCH",
       "/configs", direct_body},
      {"GetProxies", [&] { return client.GetProxies().has_value(); }, "GET", "/proxies", ""},
      {"UpdateProxy", [&] { return client.UpdateProxy("Proxy", "HK 01").has_value(); }, "PUT",
       "/proxies/Proxy", R"({"name":"HK 01"})"},
      {"UpdateProxy", [&] { return client.UpdateProxy("A B/C", "x").has_value(); }, "PUT",
       "/proxies/A%20B%2FC", R"({"name":"x"})"},
      {"GetLatency", [&] { return client.GetLatency(ctx, "A").has_value(); }, "GET",
       "/proxies/A/delay" + probe, ""},
      {"GetLatency", [&] { return client.GetLatency(ctx, "a#b?").has_value(); }, "GET",
       "/proxies/a%23b%3F/delay" + probe, ""},
      {"GetTraffics",
       [&] {
         // The stream belongs to this lambda and ends with it, so it is read to its end here,
         // before the next case starts.
         auto stream = client.GetTraffics(ctx);
         return stream && ReadAll(**stream) == "{}\n";
       },
       "GET", "/traffic", ""},
      {"GetLogs",
       [&] {
         auto stream = client.GetLogs(ctx);
         return stream && ReadAll(**stream) == "{}\n";
       },
       "GET", "/logs", ""},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.call()) << c.what;

  std::vector<Seen> seen = server.Received();
  // The cases run one after another, each making a single request, so the server's record lines up
  // with the table index by index. This has to be an ASSERT, because the loop below indexes seen
  // by the table's size.
  ASSERT_EQ(seen.size(), cases.size());
  EXPECT_EQ(direct_body.size(), 99u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Seen& s = seen[i];
    SCOPED_TRACE(c.what + " " + c.target);
    EXPECT_EQ(s.Method, c.method);
    EXPECT_EQ(s.Target, c.target);
    EXPECT_EQ(s.Body, c.body);
    EXPECT_EQ(s.Header("Authorization"), "Bearer s3cret");
    EXPECT_TRUE(s.Header("User-Agent").starts_with("libcurl/")) << s.Header("User-Agent");
    // With an Expect: 100-continue header the client would hold back a body until the server sent
    // an interim answer.
    EXPECT_FALSE(s.Has("Expect"));
    EXPECT_EQ(s.Headers.count("Authorization"), 1u);
    // An empty body in the table means none at all, so the headers that describe a body must be
    // missing, not merely say zero.
    if (c.body.empty()) {
      EXPECT_FALSE(s.Has("Content-Type"));
      EXPECT_FALSE(s.Has("Content-Length"));
    } else {
      EXPECT_EQ(s.Header("Content-Type"), "application/json");
      EXPECT_EQ(s.Header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST(ClientTest, FieldsAreReadForEveryRequest) {
  TestServer server(AnswerLikeTheDaemon);
  Client client{server.Base() + "/api", ""};
  ASSERT_TRUE(client.GetConfigs());
  // The same object is changed between two requests. A URL or token kept from the first request
  // would show up in the second one's target or header.
  client.BaseURL = server.Base();
  client.Secret = "new";
  ASSERT_TRUE(client.GetProxies());

  std::vector<Seen> seen = server.Received();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Target, "/api/configs");
  // An empty secret does not drop the header: it arrives as the bare word, without a trailing
  // space.
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer");
  EXPECT_EQ(seen[1].Target, "/proxies");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer new");
}

TEST(ClientTest, AnswersAreDecoded) {
  TestServer server(AnswerLikeTheDaemon);
  Client client{server.Base(), ""};
  auto config = client.GetConfigs();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->Mode, model::Rule);
  EXPECT_EQ(config->Port, 7890);

  auto proxies = client.GetProxies();
  ASSERT_TRUE(proxies) << proxies.error().message;
  const model::Proxy* global = proxies->Proxies.Find("GLOBAL");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->Now, "A");

  auto latency = client.GetLatency(Context::Make(), "A");
  ASSERT_TRUE(latency) << latency.error().message;
  // The daemon sends the bare number 42; the record holds it as text with the unit attached.
  EXPECT_EQ(latency->Delay.Text, "42ms");
}

// What an answer of a given status and body becomes, per operation.
TEST(ClientTest, StatusAndBodyOutcomes) {
  struct Case {
    std::string what;
    int status;
    std::string body;
    std::function<util::Status(const Client&)> call;
    std::string error;  // empty: success
  };
  // Each operation is reduced to a Status so that one table can hold them all. This one also fails
  // when a mode was decoded, since neither of its bodies contains one.
  auto configs = [](const Client& c) -> util::Status {
    model::Config config = TRY(c.GetConfigs());
    if (config.Mode) return util::Fail("mode present");
    return {};
  };
  auto member = [](const Client& c) { return c.UpdateProxy("Proxy", "HK 01"); };
  auto mode = [](const Client& c) { return c.UpdateMode(model::Global); };
  auto latency = [](const Client& c) -> util::Status {
    TRY(c.GetLatency(Context::Make(), "A"));
    return {};
  };
  // The rows show two policies. Member, mode and latency go by the status: 204 and 299 succeed
  // whatever the body, while the 4xx and 5xx rows fail with the status, a colon and the body
  // unchanged, so an empty body leaves "504: ". Configs goes by the body alone: a 401 whose body
  // is a JSON object decodes to a record without a mode, and text after the object is ignored.
  const std::vector<Case> cases = {
      {"member 400", 400, "bad request\n", member, "400: bad request\n"},
      {"member 204", 204, "", member, ""},
      {"mode 500", 500, "oops", mode, "500: oops"},
      {"mode 299", 299, "ignored", mode, ""},
      {"latency 503", 503, R"({"message":"An error occurred in the delay test"})" "\n", latency,
       "503: {\"message\":\"An error occurred in the delay test\"}\n"},
      {"latency 504", 504, "", latency, "504: "},
      {"latency 404", 404, "not found\n", latency, "404: not found\n"},
      {"configs 401 json", 401, R"({"message":"Unauthorized"})", configs, ""},
      {"configs trailing", 200, R"({"port":1} and then some)", configs, ""},
  };
  // Atomic: only the TCP exchange orders the switch to the next case
  // before the server thread reads it, which a race detector cannot see.
  std::atomic<const Case*> current = nullptr;
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    // Loaded once, so that status and body come from the same row.
    const Case* now = current.load();
    response.status = now->status;
    response.set_content(now->body, "text/plain");
  });
  Client client{server.Base(), ""};
  for (const Case& c : cases) {
    // Must be set before the call, because the handler picks its answer from it while the call
    // waits.
    current = &c;
    util::Status outcome = c.call(client);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome) << c.what << ": " << outcome.error().message;
    } else {
      ASSERT_FALSE(outcome) << c.what;
      EXPECT_EQ(outcome.error().message, c.error) << c.what;
      EXPECT_EQ(outcome.error().kind, util::ErrorKind::Refused) << c.what;
      EXPECT_EQ(outcome.error().status, c.status) << c.what;
      EXPECT_TRUE(outcome.error().url.starts_with(server.Base() + "/")) << c.what << ": " << outcome.error().url;
    }
  }
}

TEST(ClientTest, BodiesThatAreNotRecordsFailToDecode) {
  const std::string bodies[] = {"Unauthorized", ""};
  std::atomic<const std::string*> body = nullptr;  // atomic: see StatusAndBodyOutcomes
  TestServer server([&](const httplib::Request& request, httplib::Response& response) {
    // The configs request gets a 401 because its status is not what decides: the word Unauthorized
    // must fail as a body that is no record. The others get 200, so their failure can come only
    // from decoding, not from a refused status.
    response.status = request.path == "/configs" ? 401 : 200;
    response.set_content(*body.load(), "text/plain");
  });
  Client client{server.Base(), ""};
  for (const std::string& text : bodies) {
    body = &text;
    EXPECT_FALSE(client.GetConfigs()) << text;
    EXPECT_FALSE(client.GetProxies()) << text;
    EXPECT_FALSE(client.GetLatency(Context::Make(), "A")) << text;
  }
}

TEST(ClientTest, StreamOfAnErrorAnswerIsItsBody) {
  TestServer server([](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content("boom\n", "text/plain");
  });
  Client client{server.Base(), ""};
  auto stream = client.GetLogs(Context::Make());
  // Opening the stream succeeds although the status is 500; a caller that cares has to ask
  // CheckStatus.
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ(ReadAll(**stream), "boom\n");

  // Checked, the same answer is a refusal naming its request.
  stream = client.GetLogs(Context::Make());
  ASSERT_TRUE(stream) << stream.error().message;
  // Needs a stream that has not been read yet, since the message includes the body and the first
  // stream is already drained.
  util::Status checked = CheckStatus(**stream);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "500: boom\n");
  EXPECT_EQ(checked.error().kind, util::ErrorKind::Refused);
  EXPECT_EQ(checked.error().status, 500);
  EXPECT_EQ(checked.error().url, server.Base() + "/logs");
}

TEST(ClientTest, UnreachableDaemon) {
  const std::string base = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  Client client{base, ""};
  auto config = client.GetConfigs();
  ASSERT_FALSE(config);
  const std::string prefix = "Get \"" + base + "/configs\": ";
  EXPECT_TRUE(config.error().message.starts_with(prefix)) << config.error().message;
  // What follows the prefix is the reason for the failure. Its wording is left open, but it must
  // not be empty.
  EXPECT_GT(config.error().message.size(), prefix.size());

  auto mode = client.UpdateMode(model::Rule);
  ASSERT_FALSE(mode);
  EXPECT_TRUE(mode.error().message.starts_with("Patch \"" + base + "/configs\": "));
  auto member = client.UpdateProxy("G", "m");
  ASSERT_FALSE(member);
  EXPECT_TRUE(member.error().message.starts_with("Put \"" + base + "/proxies/G\": "));
  auto logs = client.GetLogs(Context::Make());
  ASSERT_FALSE(logs);
  EXPECT_TRUE(logs.error().message.starts_with("Get \"" + base + "/logs\": "));
  for (const util::Error* error : {&config.error(), &mode.error(), &member.error(), &logs.error()}) {
    EXPECT_EQ(error->kind, util::ErrorKind::NoAnswer) << error->message;
  }
}

TEST(ClientTest, NothingIsSentWithABadUrlOrSecret) {
  TestServer server(AnswerLikeTheDaemon);
  struct Case {
    Client client;
    std::string error;
  };
  // Three inputs that must fail before a connection is made: a broken percent escape in the path,
  // a port that is not a number, and a line break in the secret, which would end the header and
  // begin another. The URL failures must read just as url::Parse words them for the full URL, with
  // the operation's path appended.
  const std::vector<Case> cases = {
      {{server.Base() + "/%zz", "s"}, url::Parse(server.Base() + "/%zz/configs").error().message},
      {{"http://127.0.0.1:bad", "s"}, url::Parse("http://127.0.0.1:bad/configs").error().message},
      {{server.Base(), "line\r\nX-Injected: 1"},
       "invalid header field value for \"Authorization\""},
  };
  for (const Case& c : cases) {
    auto config = c.client.GetConfigs();
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message, c.error);
    // A failure text may end up on a screen or in a log, so it must not repeat the secret's
    // content.
    EXPECT_EQ(c.client.UpdateMode(model::Rule).error().message.find("Injected"), std::string::npos);
    EXPECT_FALSE(c.client.GetProxies());
    EXPECT_FALSE(c.client.UpdateProxy("G", "m"));
    EXPECT_FALSE(c.client.GetLatency(Context::Make(), "A"));
    EXPECT_FALSE(c.client.GetTraffics(Context::Make()));
    EXPECT_FALSE(c.client.GetLogs(Context::Make()));
  }
  // The row with the bad port could not have reached this server anyway; the count speaks for the
  // other two.
  EXPECT_EQ(server.Received().size(), 0u);
}

TEST(ClientTest, RedirectsKeepTheTokenOnlyOnTheSameHost) {
  TestServer other([](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"mode":"global"})", "application/json");
  });
  TestServer server([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/configs") {
      response.set_redirect("/moved/configs", 307);
    } else if (request.path == "/proxies") {
      // The same machine, but named differently and on another port, so to the client it is
      // another host and the token must stay behind.
      response.set_redirect("http://localhost:" + std::to_string(other.Port()) + "/configs", 302);
    } else {
      response.set_content(R"({"mode":"direct"})", "application/json");
    }
  });
  Client client{server.Base(), "s3cret"};
  auto same = client.GetConfigs();
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->Mode, model::Direct);
  (void)client.GetProxies();  // the other server's answer is no proxies listing

  std::vector<Seen> here = server.Received();
  // The three are /configs, /moved/configs and /proxies. The redirected second half of GetProxies
  // went to the other server and is counted there.
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[1].Target, "/moved/configs");
  EXPECT_EQ(here[1].Header("Authorization"), "Bearer s3cret");
  std::vector<Seen> there = other.Received();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_FALSE(there[0].Has("Authorization"));
}

TEST(ClientTest, RedirectChainsEndAfterThirtyRequests) {
  TestServer server([](const httplib::Request& request, httplib::Response& response) {
    // Each answer points to a number one higher, so no URL repeats and only a limit on the count
    // can end the chain. The first request carries no number and the following ones hop=1 to
    // hop=29, which makes thirty.
    int hop = request.has_param("hop") ? std::stoi(request.get_param_value("hop")) : 0;
    response.set_redirect("/configs?hop=" + std::to_string(hop + 1), 302);
  });
  Client client{server.Base(), ""};
  auto config = client.GetConfigs();
  ASSERT_FALSE(config);
  // The failure names the URL that was first asked for, not the last one in the chain.
  EXPECT_TRUE(config.error().message.starts_with("Get \"" + server.Base() + "/configs\": "))
      << config.error().message;
  EXPECT_EQ(server.Received().size(), 30u);
}

/// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // An empty value means the variable is removed, not set to nothing. List each name once: the old
  // values are put back from first to last, so a repeated name would end up with the value its
  // first entry had set.
  explicit ScopedEnv(std::vector<std::pair<std::string, std::string>> values) {
    for (auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // Copied before the change, because setenv and unsetenv may invalidate the pointer getenv
      // returned. A variable that was not set is kept as nullopt, which the destructor tells apart
      // from one that was set but empty.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests in the process see their
  // usual environment.
  ~ScopedEnv() {
    for (auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ClientTest, ProxiesFromTheEnvironment) {
  TestServer proxy([](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"mode":"global"})", "application/json");
  });
  TestServer daemon(AnswerLikeTheDaemon);
  // Both spellings are listed so that the machine's own settings cannot leak in. By itself libcurl
  // reads only the lower-case http_proxy, so this also shows that the upper-case name is honoured.
  ScopedEnv env({{"HTTP_PROXY", proxy.Base()},
                 {"http_proxy", ""},
                 {"HTTPS_PROXY", ""},
                 {"https_proxy", ""},
                 {"ALL_PROXY", ""},
                 {"NO_PROXY", "skipped.invalid"},
                 {"no_proxy", ""}});

  // Names under .invalid never resolve, so an answer can only have come by way of the proxy.
  Client remote{"http://daemon.invalid:9090", "s"};
  auto config = remote.GetConfigs();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->Mode, model::Global);
  ASSERT_EQ(proxy.Received().size(), 1u);
  // A proxy is sent the whole URL in the request line, where a server reached directly gets only
  // the path.
  EXPECT_EQ(proxy.Received()[0].Target, "http://daemon.invalid:9090/configs");

  // The daemon on a loopback address is reached directly.
  Client local{daemon.Base(), ""};
  ASSERT_TRUE(local.GetConfigs());
  EXPECT_EQ(daemon.Received().size(), 1u);

  // Hosts named in NO_PROXY are looked up themselves (and do not exist).
  Client skipped{"http://skipped.invalid:9090", ""};
  EXPECT_FALSE(skipped.GetConfigs());
  // Still one: the request neither went by the proxy at first nor fell back to it after the lookup
  // failed.
  EXPECT_EQ(proxy.Received().size(), 1u);
}

}  // namespace
}  // namespace api
