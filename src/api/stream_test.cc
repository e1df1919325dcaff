// Streams and cancellation against a real server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "tests/support/test_server.h"

namespace api {
namespace {

using namespace std::chrono_literals;
using testing::Counter;
using testing::ReadAll;
using testing::TestServer;

// Generous: a loaded machine may be slow, but a request that ignores its
// cancellation would hang far longer (the server holds for 30 s).
constexpr auto kPrompt = 10s;

// Reads until `text` holds `size` bytes or the stream stops.
util::Status ReadAtLeast(Stream& stream, std::string& text, std::size_t size) {
  char buf[4096];
  while (text.size() < size) {
    // One read may bring more than was still needed, so `text` can end up longer than `size`.
    const std::size_t n = TRY(stream.Read(buf, sizeof buf));
    // Zero is the end of the body; without this exit the loop would spin on it for good.
    if (n == 0) return util::Fail("ended early");
    text.append(buf, n);
  }
  return {};
}

// A chunked answer: `first` at once, then whatever `more` writes.
void Chunked(httplib::Response& response, std::string first,
             std::function<bool(httplib::DataSink&)> more) {
  // The provider runs after the handler has returned, so it holds its own copies of `first` and
  // `more`.
  response.set_chunked_content_provider(
      "application/json", [first, more](std::size_t offset, httplib::DataSink& sink) {
        // `offset` counts the bytes already written, so it is 0 until `first` is out. An empty
        // `first` must be skipped: writing nothing would leave the offset at 0 and `more` would
        // never get its turn.
        if (offset == 0 && !first.empty()) return sink.write(first.data(), first.size());
        return more(sink);
      });
}

TEST(CancelTest, BeforeTheAnswer) {
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    server.Hold();
    response.set_content(R"({"delay":1})", "application/json");
  });
  Client client{server.Base(), ""};
  struct Case {
    std::string what, target;
    std::function<util::Error(const Context&)> call;
  };
  const std::vector<Case> cases = {
      {"GetLatency",
       "/proxies/A/delay?timeout=5000&url=https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204",
       [&](const Context& ctx) {
         auto latency = client.GetLatency(ctx, "A");
         return latency ? util::Error{"answered"} : latency.error();
       }},
      {"GetLogs", "/logs",
       [&](const Context& ctx) {
         auto stream = client.GetLogs(ctx);
         return stream ? util::Error{"opened"} : stream.error();
       }},
      {"GetTraffics", "/traffic",
       [&](const Context& ctx) {
         auto stream = client.GetTraffics(ctx);
         return stream ? util::Error{"opened"} : stream.error();
       }},
  };
  int arrived = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Context ctx = Context::Make();
    auto outcome = std::async(std::launch::async, c.call, ctx);
    ASSERT_TRUE(server.Arrivals().WaitFor(++arrived));
    ctx.Cancel();
    ASSERT_EQ(outcome.wait_for(kPrompt), std::future_status::ready);
    const util::Error failure = outcome.get();
    EXPECT_EQ(failure.message, "Get \"" + server.Base() + c.target + "\": context canceled");
    EXPECT_EQ(failure.kind, util::ErrorKind::Canceled);
  }
}

TEST(CancelTest, AlreadyCancelledSendsNothing) {
  TestServer server([](const httplib::Request&, httplib::Response&) {});
  Client client{server.Base(), ""};
  Context ctx = Context::Make();
  ctx.Cancel();
  auto latency = client.GetLatency(ctx, "A");
  ASSERT_FALSE(latency);
  EXPECT_TRUE(latency.error().message.ends_with(": context canceled"));
  EXPECT_EQ(latency.error().kind, util::ErrorKind::Canceled);
  auto logs = client.GetLogs(ctx);
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error().message, "Get \"" + server.Base() + "/logs\": context canceled");
  EXPECT_EQ(logs.error().kind, util::ErrorKind::Canceled);
  EXPECT_EQ(server.Received().size(), 0u);
}

TEST(CancelTest, OpenStreamFailsItsNextRead) {
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    Chunked(response, "{\"up\":1,\"down\":2}\n", [&](httplib::DataSink& sink) {
      if (server.Hold(50ms)) sink.done();
      return true;
    });
  });
  Client client{server.Base(), ""};
  Context ctx = Context::Make();
  auto stream = client.GetTraffics(ctx);
  ASSERT_TRUE(stream) << stream.error().message;
  std::string text;
  ASSERT_TRUE(ReadAtLeast(**stream, text, 18));
  EXPECT_EQ(text, "{\"up\":1,\"down\":2}\n");

  // A reader blocked on the idle stream is woken by the cancellation.
  auto blocked = std::async(std::launch::async, [&] {
    char buf[64];
    auto n = (*stream)->Read(buf, sizeof buf);
    return n ? std::string("read") : n.error().message;
  });
  ctx.Cancel();
  ASSERT_EQ(blocked.wait_for(kPrompt), std::future_status::ready);
  EXPECT_EQ(blocked.get(), "context canceled");
  char buf[64];
  auto again = (*stream)->Read(buf, sizeof buf);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "context canceled");
  EXPECT_EQ(again.error().kind, util::ErrorKind::Canceled);
}

TEST(StreamTest, ChunksArriveAsSent) {
  // The pieces break a line in the middle of a word, mix line endings and leave the last line
  // open, so a stream that split or tidied lines would change the text.
  const std::vector<std::string> chunks = {"{\"type\":\"info\",\"payload\":\"a\"}\n", "{\"ty",
                                           "pe\":\"debug\"}\r\n", "\n", "last without end"};
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    // The position outlives the handler and is shared by all copies of the provider.
    auto next = std::make_shared<std::size_t>(0);
    response.set_chunked_content_provider("application/json",
                                          [&, next](std::size_t, httplib::DataSink& sink) {
                                            if (*next == chunks.size()) {
                                              sink.done();
                                              return true;
                                            }
                                            const std::string& chunk = chunks[(*next)++];
                                            return sink.write(chunk.data(), chunk.size());
                                          });
  });
  Client client{server.Base(), ""};
  auto stream = client.GetLogs(Context::Make());
  ASSERT_TRUE(stream) << stream.error().message;
  std::string all;
  for (const std::string& chunk : chunks) all += chunk;
  EXPECT_EQ(ReadAll(**stream), all);
  char buf[8];
  // Reading past the end gives 0 again, not an error.
  auto end = (*stream)->Read(buf, sizeof buf);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
  EXPECT_EQ(server.Received().at(0).Header("Authorization"), "Bearer");
}

TEST(StreamTest, OpensOnHeadersAndStaysReadableWhileIdle) {
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    // Headers and the first chunk go out only once the test has the stream.
    server.Hold();
    // With no first text, this callback serves every call. Its copies share `sent`, which goes
    // from 0 to 1 with the first line and to 2 with the second; the call after that ends the body.
    Chunked(response, "", [&, sent = std::make_shared<int>(0)](httplib::DataSink& sink) {
      if (*sent == 0) {
        ++*sent;
        return sink.write("first\n", 6);
      }
      if (*sent == 1) {
        ++*sent;
        std::this_thread::sleep_for(2s);  // the daemon has nothing to say for a while
        return sink.write("second\n", 7);
      }
      sink.done();
      return true;
    });
  });
  Client client{server.Base(), ""};
  // GetLogs waits for the headers, which the server holds until `Release` below; called on this
  // thread, it would never let the test get there.
  auto opened = std::async(std::launch::async, [&] { return client.GetLogs(Context::Make()); });
  ASSERT_TRUE(server.Arrivals().WaitFor(1));
  server.Release();
  auto stream = opened.get();
  ASSERT_TRUE(stream) << stream.error().message;
  // The read has to sit through the two-second gap: taking silence for the end would lose the
  // second line.
  EXPECT_EQ(ReadAll(**stream), "first\nsecond\n");
}

// A header line past curl's 100 KiB fails the stream's opening with words
// for it.
TEST(StreamTest, AnOversizedHeaderFailsTheOpening) {
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    // 1 MiB, about ten times the limit.
    response.set_header("X-Long", std::string(1 << 20, 'h'));
    Chunked(response, "first\n", [](httplib::DataSink& sink) {
      sink.done();
      return true;
    });
  });
  Client client{server.Base(), ""};
  auto stream = client.GetLogs(Context::Make());
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().message,
            "Get \"" + server.Base() + "/logs\": the answer's header is larger than 100 KiB");
}

TEST(StreamTest, SlowReaderPausesTheTransferAndLosesNothing) {
  constexpr std::size_t kTotal = 32u << 20;
  constexpr std::size_t kChunk = 16u << 10;
  // The `i / 4096` term breaks the 26-byte cycle that `i * 7` alone would have. Index 4096 gives
  // 'v' where the plain cycle gives 'u', and losing one whole 16 KiB chunk would shift every later
  // letter by 6.
  auto byte_at = [](std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); };
  // Written on the server's thread and read on the test's, hence atomic.
  std::atomic<std::size_t> written{0};
  Counter mebibytes;
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/json", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= kTotal) {
            sink.done();
            return true;
          }
          std::string chunk(kChunk, '\0');
          for (std::size_t i = 0; i < kChunk; ++i) chunk[i] = byte_at(offset + i);
          bool ok = sink.write(chunk.data(), chunk.size());
          // `fetch_add` returns the old value, so the chunk is added again to get the new total.
          // Every 64th chunk of 16 KiB completes a mebibyte and is counted.
          std::size_t now = written.fetch_add(kChunk) + kChunk;
          if (now % (1u << 20) == 0) mebibytes.Add();
          return ok;
        });
  });
  Client client{server.Base(), ""};
  auto stream = client.GetLogs(Context::Make());
  ASSERT_TRUE(stream) << stream.error().message;
  // Makes sure the transfer is under way; otherwise the check below could pass because nothing had
  // been sent yet.
  ASSERT_TRUE(mebibytes.WaitFor(1));
  // Unread, the answer may fill the socket buffers and the client's own
  // bounded buffer, but not take everything.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(written.load(), kTotal);

  std::string text = ReadAll(**stream);
  // The length must be right before the loop indexes up to `kTotal`.
  ASSERT_EQ(text.size(), kTotal);
  for (std::size_t i = 0; i < kTotal; ++i) {
    if (text[i] != byte_at(i)) FAIL() << "byte " << i << " differs";
  }
}

TEST(StreamTest, DestroyingTheStreamClosesTheRequest) {
  Counter closed;
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    // This answer never ends by itself: it writes 3 bytes about every 20 ms until a write fails,
    // which is how the server learns that the client has gone.
    Chunked(response, "", [&](httplib::DataSink& sink) {
      std::this_thread::sleep_for(20ms);
      if (sink.write("{}\n", 3)) return true;
      closed.Add();
      return false;
    });
  });
  Client client{server.Base(), ""};
  {
    auto stream = client.GetTraffics(Context::Make());
    ASSERT_TRUE(stream) << stream.error().message;
    std::string text;
    // Shows that the body is flowing before the stream is destroyed at the end of this block,
    // while the client itself lives on.
    ASSERT_TRUE(ReadAtLeast(**stream, text, 3));
  }
  // A write or two may still succeed after the close, so the test waits for the failure.
  EXPECT_TRUE(closed.WaitFor(1));
}

}  // namespace
}  // namespace api
