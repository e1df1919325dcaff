// What a daemon's transport faults show, run as a user meets them: a
// redirect to a peer that never completes its handshake, an answer whose
// header is too long to hold.

#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tests/screens/proxy_lists.h"
#include "tests/screens/screen_session.h"
#include "tests/support/test_server.h"

namespace screens {
namespace {

using api::testing::SilentPeer;
using api::testing::TestServer;

const char kListing[] = R"({"proxies":{
  "G":{"type":"Selector","all":["a"],"now":"a"},
  "H":{"type":"Selector","all":["a"],"now":"a"},
  "GLOBAL":{"type":"Selector","all":["G"],"now":"G"},
  "a":{"type":"Direct"}}})";

/// A daemon of the test's own: the configuration and the listing as a sound
/// daemon gives them, and `fault` for the log stream and member changes.
class TransportTest : public ScreenTest {
 protected:
  using Fault = std::function<void(const httplib::Request&, httplib::Response&)>;

  void StartWith(Fault fault) {
    server_.reset();
    fault_ = std::move(fault);
    auto answer = [this](const httplib::Request& request, httplib::Response& response) {
      if (request.path == "/configs") return response.set_content(R"({"mode":"rule"})", "application/json");
      if (request.method == "GET" && request.path == "/proxies") {
        return response.set_content(kListing, "application/json");
      }
      fault_(request, response);
    };
    // Its threads start once the program is forked off: a child forked
    // beside running threads may find a lock of theirs held for ever.
    server_.emplace(answer, 16, false);
    ASSERT_NO_FATAL_FAILURE(StartProgram(server_->Base()));
    server_->Serve();
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  }

  std::string Base() const { return server_->Base(); }

  // Waits for the program to end with the fatal report `message`.
  void ExpectFatal(const std::string& message, std::chrono::milliseconds patience) {
    auto status = pty->WaitExit(patience);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << pty->Output();
    EXPECT_TRUE(EndsWithDiagnostic(pty->Stderr(), message)) << pty->Stderr();
  }

 private:
  Fault fault_;
  std::optional<TestServer> server_;
};

// The log stream redirected to https that accepts and never speaks: the
// handshake's own 10 s end it, not the 30 s of the connect limit.
TEST_F(TransportTest, ARedirectToASilentTlsPeerGivesUpAtTheHandshakeLimit) {
  SilentPeer peer;
  ASSERT_NO_FATAL_FAILURE(StartWith([&](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(peer.Base() + request.path, 302);
  }));
  const auto start = std::chrono::steady_clock::now();
  Pick(kLogRow);
  ASSERT_NO_FATAL_FAILURE(
      ExpectFatal("Get \"" + Base() + "/logs\": net/http: TLS handshake timeout", std::chrono::seconds(60)));
  const auto took = std::chrono::steady_clock::now() - start;
  // Generous either way: about ten seconds, not thirty.
  EXPECT_GT(took, std::chrono::seconds(8));
  EXPECT_LT(took, std::chrono::seconds(20));
}

// A megabyte of header, past what curl holds: the report says so, for a
// stream and a whole answer alike.
TEST_F(TransportTest, AnOversizedHeaderIsReportedForWhatItIs) {
  const struct {
    std::string what;
    std::string path;  // of the request that meets it
  } cases[] = {{"the log stream", "/logs"}, {"a member change", "/proxies/G"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pty.reset();
    ASSERT_NO_FATAL_FAILURE(StartWith([](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Long", std::string(1 << 20, 'h'));
      response.set_content("", "text/plain");
    }));
    if (c.path == "/logs") {
      Pick(kLogRow);
    } else {
      std::size_t from = pty->Mark();
      Pick(kSelectProxyRow);
      ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "H")) << pty->Output().substr(from);
      from = pty->Mark();
      Pick(0);  // the group
      ASSERT_TRUE(WaitForList(*pty, from, "G", Current("a"))) << pty->Output().substr(from);
      Pick(1);  // its member, below the latency test
    }
    const std::string method = c.path == "/logs" ? "Get" : "Put";
    ASSERT_NO_FATAL_FAILURE(ExpectFatal(
        method + " \"" + Base() + c.path + "\": the answer's header is larger than 100 KiB", Patience()));
  }
}

}  // namespace
}  // namespace screens
