// The HTTP layer against a real server: how much of an answer it holds.

#include "api/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/request.h"
#include "tests/support/test_server.h"
#include "util/unique_handle.h"

namespace api {
namespace {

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
}

// A server that takes the connection and never says a word: the handshake
// gives up after its own limit, well before the connect limit of 30 s.
TEST(HttpTest, ASilentTlsServerFailsAtTheHandshakeLimit) {
  util::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_GE(listener.get(), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);  // the kernel accepts; nobody reads
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  const auto start = std::chrono::steady_clock::now();
  auto answer = Fetch(Get(base));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Get \"" + base + "/proxies\": net/http: TLS handshake timeout");
  // Generous either way: about ten seconds, not the thirty of the connect limit.
  EXPECT_GT(took, std::chrono::seconds(8));
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace api
