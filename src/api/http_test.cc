// The HTTP layer against a real server: how much of an answer it holds.

#include "api/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "api/handshake_watch.h"
#include "api/request.h"
#include "tests/support/test_server.h"

namespace api {
namespace {

using testing::SilentPeer;
using testing::TestServer;

Request Get(const std::string& url) {
  auto request = MakeRequest(Client{url, ""}, "GET", "/proxies");
  EXPECT_TRUE(request) << request.error().message;
  return request ? std::move(*request) : Request{};
}

// Sends `size` bytes of `fill` in pieces, with a Content-Length or chunked.
void SendBody(httplib::Response& response, std::size_t size, bool chunked) {
  static const std::string kPiece(256 * 1024, 'x');
  auto piece = [size](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= size) {
      sink.done();
      return true;
    }
    return sink.write(kPiece.data(), std::min(kPiece.size(), size - offset));
  };
  if (chunked) {
    response.set_chunked_content_provider("text/plain", piece);
  } else {
    response.set_content_provider(size, "text/plain",
                                  [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    return piece(offset, sink);
                                  });
  }
}

TEST(HttpTest, BodiesBeyondTheLimitAreRefused) {
  struct Case {
    std::string what;
    std::size_t size;  // of the body sent
    bool chunked;
    bool endless;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"at the limit, announced", kAnswerMax, false, false, false},
      {"at the limit, chunked", kAnswerMax, true, false, false},
      {"one byte more, announced", kAnswerMax + 1, false, false, true},
      {"one byte more, chunked", kAnswerMax + 1, true, false, true},
      {"a huge length announced", std::size_t{1} << 30, false, false, true},
      {"endless, chunked", 0, true, true, true},
  };
  std::atomic<const Case*> current = nullptr;  // the TCP exchange orders it
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    const Case& c = *current.load();
    SendBody(response, c.endless ? SIZE_MAX : c.size, c.chunked);
  });
  const std::string refusal = "Get \"" + server.Base() + "/proxies\": answer larger than 64 MiB";
  for (const Case& c : cases) {
    current = &c;
    auto answer = Fetch(Get(server.Base()));
    if (c.refused) {
      ASSERT_FALSE(answer) << c.what;
      EXPECT_EQ(answer.error().message, refusal) << c.what;
    } else {
      ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
      EXPECT_EQ(answer->Body.size(), c.size) << c.what;
      EXPECT_FALSE(answer->BodyError) << c.what;
    }
  }
}

// The decoder reads the body where it lies: room past its end, zeroed.
TEST(HttpTest, EveryBodyHasItsPaddingWithinItsCapacity) {
  struct Case {
    std::size_t size;
    bool chunked;
  };
  const std::vector<Case> cases = {{0, false},       {1, false},       {15, true},
                                   {100'000, false}, {100'000, true},  {3'000'001, true},
                                   {3'000'001, false}};
  std::atomic<const Case*> current = nullptr;
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    const Case& c = *current.load();
    if (c.size == 0) {
      response.set_content("", "text/plain");
      return;
    }
    SendBody(response, c.size, c.chunked);
  });
  for (const Case& c : cases) {
    current = &c;
    auto answer = Fetch(Get(server.Base()));
    ASSERT_TRUE(answer) << c.size << ": " << answer.error().message;
    const std::string_view body = answer->Body.View();
    ASSERT_EQ(body.size(), c.size);
    for (std::size_t i = 0; i < kBodyPadding; ++i) {
      ASSERT_EQ(body.data()[body.size() + i], '\0') << c.size << " at " << i;
    }
  }
}

// A body that stops short of its announced length arrives as far as it
// came, with the break beside it.
TEST(HttpTest, ABodyThatStopsShortCarriesTheBreak) {
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "text/plain",
                                  [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    return sink.write("{\"proxies\":", 11);
                                  });
  });
  auto answer = Fetch(Get(server.Base()));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->Body.View(), "{\"proxies\":");
  ASSERT_TRUE(answer->BodyError);
  EXPECT_TRUE(answer->BodyError->message.starts_with("Get \"" + server.Base() + "/proxies\": "))
      << answer->BodyError->message;
  EXPECT_EQ(answer->BodyError->kind, util::ErrorKind::BrokeOff);
}

// A caller's MaxTime holds the whole request, from its start to the last
// byte of the answer; without it a slow answer is waited for.
TEST(HttpTest, AnAnswerNotWholeWithinMaxTimeFails) {
  // Held until released: the headers, or the headers and half the body.
  TestServer held([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/quiet/proxies") {
      (void)held.Hold();
      return;
    }
    response.set_content_provider(20, "text/plain", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset > 0 && !held.Hold()) return false;
      return sink.write("0123456789", 10);
    });
  });
  TestServer slow([](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    response.set_content("{}", "application/json");
  });
  using std::chrono::milliseconds;
  const struct {
    std::string base;
    std::optional<milliseconds> max_time;
    std::string failure;  // empty: answered whole
  } cases[] = {
      {held.Base() + "/quiet", milliseconds(300), "no whole answer within 0.3 s"},
      {held.Base() + "/half", milliseconds(1500), "no whole answer within 1.5 s"},
      {slow.Base(), milliseconds(5000), ""},
      {slow.Base(), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto request = MakeRequest(Client{c.base, "", c.max_time}, "GET", "/proxies");
    ASSERT_TRUE(request) << request.error().message;
    const auto start = std::chrono::steady_clock::now();
    auto answer = Fetch(std::move(*request));
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.failure.empty()) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(answer->Body.View(), "{}");
      EXPECT_FALSE(answer->BodyError);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Get \"" + c.base + "/proxies\": " + c.failure);
    EXPECT_GE(took, *c.max_time);
    EXPECT_LT(took, *c.max_time + std::chrono::seconds(3));
  }
  held.Release();
}

// What the programs ship with: 30 s to connect, then 10 s for the
// handshake, looked at every second; curl's own limit past both.
TEST(HttpTest, ShippedConnectLimits) {
  const ConnectLimits shipped = CurrentConnectLimits();
  EXPECT_EQ(shipped.Connect, std::chrono::seconds(30));
  EXPECT_EQ(shipped.Handshake, std::chrono::seconds(10));
  EXPECT_EQ(shipped.Check, std::chrono::seconds(1));
  EXPECT_EQ(CurlConnectLimitMs(), 42'000);
}

// Short limits for one test; the shipped ones again after it.
class ShortLimits {
 public:
  explicit ShortLimits(const ConnectLimits& limits) { SetConnectLimits(limits); }
  ~ShortLimits() { SetConnectLimits(ConnectLimits{}); }
  ShortLimits(const ShortLimits&) = delete;
  ShortLimits& operator=(const ShortLimits&) = delete;
};

// Each connection a transfer opens, a redirect's too, gets its time to
// connect and then its time for the handshake, on clocks of its own.
TEST(HttpTest, ConnectionsFailAtTheirOwnLimits) {
  using std::chrono::milliseconds;
  const ShortLimits limits(
      ConnectLimits{.Connect = milliseconds(1'200), .Handshake = milliseconds(400), .Check = milliseconds(50)});
  SilentPeer silent(false);
  SilentPeer full(true);
  TestServer redirecting([&](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(silent.Base() + request.path, 302);
  });
  const struct {
    std::string base;
    std::string cause;
    milliseconds at_least, below;  // generous upwards
  } cases[] = {
      {silent.Base(), "net/http: TLS handshake timeout", milliseconds(400), milliseconds(1'100)},
      {redirecting.Base(), "net/http: TLS handshake timeout", milliseconds(400), milliseconds(1'100)},
      {full.Base(), "Failed to connect to 127.0.0.1 port " + std::to_string(full.Port()) + " after 1",
       milliseconds(1'200), milliseconds(3'000)},
  };
  // Side by side: the whole takes the longest limit.
  std::vector<std::future<std::pair<util::Result<Answer>, std::chrono::steady_clock::duration>>> runs;
  for (const auto& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      const auto start = std::chrono::steady_clock::now();
      auto answer = Fetch(Get(c.base));
      return std::make_pair(std::move(answer), std::chrono::steady_clock::now() - start);
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto [answer, took] = runs[i].get();
    ASSERT_FALSE(answer) << c.base;
    EXPECT_TRUE(answer.error().message.starts_with("Get \"" + c.base + "/proxies\": " + c.cause))
        << answer.error().message;
    EXPECT_GE(took, c.at_least) << c.base;
    EXPECT_LT(took, c.below) << c.base;
  }
}

// curl holds a header line of up to 100 KiB and calls a longer one out of
// memory; the error says what happened, also in an answer a redirect led to.
TEST(HttpTest, AnOversizedHeaderIsNamedForWhatItIs) {
  const struct {
    std::string what;
    std::size_t size;  // of the header's value
    bool redirect;     // the long header comes in a redirect's answer
    bool refused;
  } cases[] = {
      {"well within", 90 * 1024, false, false},
      {"a megabyte", 1 << 20, false, true},
      {"a megabyte, redirecting", 1 << 20, true, true},
  };
  std::atomic<std::size_t> current = 0;
  TestServer server([&](const httplib::Request& request, httplib::Response& response) {
    const auto& c = cases[current.load()];
    if (c.redirect && request.path == "/proxies") response.set_redirect("/elsewhere", 302);
    if (!c.redirect || request.path == "/proxies") response.set_header("X-Long", std::string(c.size, 'h'));
    response.set_content("{}", "application/json");
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    current = i;
    auto answer = Fetch(Get(server.Base()));
    if (cases[i].refused) {
      ASSERT_FALSE(answer) << cases[i].what;
      EXPECT_EQ(answer.error().message,
                "Get \"" + server.Base() + "/proxies\": the answer's header is larger than 100 KiB")
          << cases[i].what;
    } else {
      ASSERT_TRUE(answer) << cases[i].what << ": " << answer.error().message;
      EXPECT_EQ(answer->Body.View(), "{}");
    }
  }
}

}  // namespace
}  // namespace api
