/*
 * Checks the live stream screens without a daemon or a terminal. The line handlers for log and
 * traffic and the rows of the mode menu are called directly and their text compared. The reader
 * loop runs against a scripted stream, with an upper-casing handler and a writer that records its
 * calls, so a test sees which output went out together. Real SIGINTs are sent to the process, once
 * in a death-test child and once from a helper thread after the stream has blocked. The recorded
 * writes are shared, so a test that reads them clears them first.
 */
#include "step/log.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

#include "step/switch_model.h"
#include "step/traffic.h"
#include "tui/style.h"

namespace step {
namespace {

// The match is an exact, case-sensitive suffix: a request error wrapped around the cancellation
// counts, while one character after it, or the British spelling, does not.
TEST(IsCanceledTest, OnlyTheEndingCounts) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"context canceled", true},
      {"Get \"http://127.0.0.1:9090/logs\": context canceled", true},
      {"ontext canceled", false},
      {"context canceled!", false},
      {"context canceled, then more", false},
      {"context cancelled", false},
      {"Context Canceled", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCanceled(util::Error{c.text}), c.want) << c.text;
  }
}

// An absent field and a null one differ: without "up" the rate is a bare "/s", while a null "up"
// reads as 0 B/s.
TEST(TrafficLineTest, RewritesTheLine) {
  struct Case {
    const char* line;
    const char* want;
  };
  const Case cases[] = {
      {R"({"up":1500,"down":0})", "\rUpload：1.5 kB/s  Download：0 B/s           "},
      {R"({"down":2})", "\rUpload：/s  Download：2 B/s           "},
      {R"({"up":null})", "\rUpload：0 B/s  Download：/s           "},
  };
  for (const Case& c : cases) {
    // Text already in the buffer must survive, because the lines of one read share it.
    std::string out = "before";
    ASSERT_TRUE(TrafficLine{}(c.line, out).has_value()) << c.line;
    EXPECT_EQ(out, std::string("before") + c.want) << c.line;
  }
}

// One handler is reused throughout, since it has to remember the previous sample and width; the
// lambda captures columns by reference, so each assignment below acts as a resize.
TEST(TrafficLineTest, TheFirstSampleAfterAResizeErasesTheOldLine) {
  std::size_t columns = 80;
  TrafficLine handle{[&columns] { return columns; }};
  const std::string sample = "\rUpload：1.5 kB/s  Download：7.0 MB/s           ";  // 45 columns
  const std::string line = R"({"up":1500,"down":7000000})";
  std::string out;
  ASSERT_TRUE(handle(line, out).has_value());
  ASSERT_TRUE(handle(line, out).has_value());
  EXPECT_EQ(out, sample + sample);
  // Narrower: the old sample wrapped over two lines; the new one is cut.
  columns = 30;
  out.clear();
  ASSERT_TRUE(handle(line, out).has_value());
  ASSERT_TRUE(handle(line, out).has_value());
  // The cut fills the 30 columns exactly: 28 up to the second colon, with each full-width colon
  // taking two, then the 7 and the ellipsis.
  const std::string cut = "\rUpload：1.5 kB/s  Download：7\u2026";
  // Erases the lower row, moves up one and erases the upper row. The second sample at the same
  // width gets no erase sequence.
  EXPECT_EQ(out, "\x1b[2K\r\x1b[1A\x1b[2K\r" + cut + cut);
  // Wider again: one line to erase, then the whole samples as before.
  columns = 120;
  out.clear();
  ASSERT_TRUE(handle(line, out).has_value());
  ASSERT_TRUE(handle(line, out).has_value());
  EXPECT_EQ(out, "\x1b[2K\r" + sample + sample);
}

// Covers empty input, truncated JSON and a string where a number belongs; a failed line must leave
// no partial output.
TEST(TrafficLineTest, UndecodableLineIsAnError) {
  for (const char* line : {"", "{", R"({"up":"1"})"}) {
    std::string out;
    EXPECT_FALSE(TrafficLine{}(line, out).has_value()) << line;
    EXPECT_EQ(out, "") << line;
  }
}

TEST(LogLineTest, TimestampedLevelAndPayload) {
  struct Case {
    const char* line;
    const char* want;  // after the timestamp
  };
  // A missing type falls back to debug. Control characters become U+FFFD, even a line feed inside
  // the payload, so one entry stays on one row; a tab is kept. The split literal stops the hex
  // escape before "c" from taking that letter as another digit.
  const Case cases[] = {
      {R"({"type":"info","payload":"hello"})", "[info] hello\n"},
      {R"({"type":"warning","payload":"w"})", "[warning] w\n"},
      {R"({"payload":"no type"})", "[debug] no type\n"},
      {R"({"type":"error","payload":"ends\n"})", "[error] ends\xef\xbf\xbd\n"},
      // Escaped controls in the daemon's own form of a line are shown safe.
      {R"({"type":"info","payload":"a\u001b[31mb\u0085c\td"})", "[info] a\xef\xbf\xbd[31mb\xef\xbf\xbd" "c\td\n"},
      {"{\"type\":\"info\",\"payload\":\"c1 \xc2\x9b raw\"}", "[info] c1 \xef\xbf\xbd raw\n"},
  };
  // The time varies from run to run, so the prefix is checked by shape and cut off before the
  // comparison.
  const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(handleLogLine(c.line, out).has_value()) << c.line;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, stamp)) << out;
    EXPECT_EQ(out.substr(m.length()), c.want) << c.line;
  }
}

// Level names are case-sensitive. Decoding comes before the first append, which is why the buffer
// is still empty after a failure.
TEST(LogLineTest, BadLinesFail) {
  struct Case {
    const char* line;
    const char* want;  // empty: any error
  };
  const Case cases[] = {
      {R"({"type":"INFO","payload":"x"})", "invalid mode"},
      {R"({"type":"verbose"})", "invalid mode"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    auto handled = handleLogLine(c.line, out);
    ASSERT_FALSE(handled.has_value()) << c.line;
    if (*c.want != '\0') {
      EXPECT_EQ(handled.error().message, c.want);
    }
    EXPECT_EQ(out, "");
  }
}

// The row order is fixed and the mark moves; with no known mode, no row is marked.
TEST(ModeRowsTest, MarksTheCurrentModeWithoutASpace) {
  using Rows = std::vector<std::string>;
  EXPECT_EQ(modeRows(model::Rule), (Rows{"global", "rule" + tui::MarkGood(), "direct"}));
  EXPECT_EQ(modeRows(model::Global), (Rows{"global" + tui::MarkGood(), "rule", "direct"}));
  EXPECT_EQ(modeRows(model::Direct), (Rows{"global", "rule", "direct" + tui::MarkGood()}));
  EXPECT_EQ(modeRows(std::nullopt), (Rows{"global", "rule", "direct"}));
}

/// A stream of scripted chunks; after them it blocks until its context is
/// cancelled (like a live stream that stays open), or ends when `ends`.
class FakeStream : public api::Stream {
 public:
  FakeStream(api::Context ctx, std::vector<std::string> chunks, bool ends)
      : ctx_(std::move(ctx)), chunks_(std::move(chunks)), ends_(ends) {
    // Taking mu_ keeps the notification from falling between Read's test of Canceled and its going
    // to sleep, where it would be lost.
    ticket_ = ctx_.Subscribe([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
  }
  // The callback holds this, so it is unsubscribed before the mutex and condition variable are
  // destroyed.
  ~FakeStream() override { ctx_.Unsubscribe(ticket_); }

  // Hands out one whole chunk per call, so chunk boundaries in a test are read boundaries for the
  // loop. A chunk larger than the caller's buffer is not split.
  util::Result<std::size_t> Read(char* buf, std::size_t size) override {
    if (next_ < chunks_.size()) {
      const std::string& chunk = chunks_[next_++];
      EXPECT_LE(chunk.size(), size);
      std::memcpy(buf, chunk.data(), chunk.size());
      return chunk.size();
    }
    // Zero bytes mark the end of the stream.
    if (ends_) return std::size_t{0};
    std::unique_lock lock(mu_);
    blocked_ = true;
    // The same condition variable serves AwaitBlocked and the wait below, so all waiters are woken
    // and each tests its own predicate.
    cv_.notify_all();
    cv_.wait(lock, [&] { return ctx_.Canceled(); });
    return util::Fail("context canceled");
  }

  // Waits until a read blocks for more input.
  void AwaitBlocked() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return blocked_; });
  }

 private:
  api::Context ctx_;
  std::vector<std::string> chunks_;
  bool ends_;
  std::uint64_t ticket_ = 0;
  std::size_t next_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_ and never reset, so AwaitBlocked returns at once if the read blocked earlier.
  bool blocked_ = false;
};

// Every write of the screen's output, one entry per call.
std::vector<std::string> writes;
// WriteOutput is a plain function pointer, which a capturing lambda cannot become; hence the
// vector at namespace scope.
bool recordWrite(std::string_view text) {
  writes.emplace_back(text);
  return true;
}

// The semicolon shows where each handled line ended, and the line "bad" stands for a handler
// failure.
util::Status upperCase(std::string_view line, std::string& out) {
  if (line == "bad") return util::Fail("bad line");
  for (char c : line) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out += ';';
  return {};
}

TEST(HandleReaderTest, OneWritePerChunk) {
  writes.clear();
  auto ended = handleReaderWithInterrupt(
      [](const api::Context& ctx) -> util::Result<std::unique_ptr<api::Stream>> {
        return std::make_unique<FakeStream>(ctx, std::vector<std::string>{"a\nb\nc", "\nd\n", "tail"},
                                            true);
      },
      upperCase, recordWrite);
  ASSERT_TRUE(ended.has_value());
  // "c" has no line feed in the first chunk, so it waits and comes out with "d" in the second
  // write. The unterminated "tail" is still delivered as a last line.
  EXPECT_EQ(writes, (std::vector<std::string>{"A;B;", "C;D;", "TAIL;"}));
}

// In a child of its own: the signal's default effect ends the process when
// the registrations are not all taken by the one signal.
TEST(HandleReaderDeathTest, EndedScreensKeepTheSignalsCaughtUntilTheNextOne) {
  // This style runs the test binary anew for the child; a bare fork would carry over only the
  // calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(60);
        for (int i = 0; i < 50; ++i) {
          auto ended = handleReaderWithInterrupt(
              [](const api::Context& ctx) -> util::Result<std::unique_ptr<api::Stream>> {
                return std::make_unique<FakeStream>(ctx, std::vector<std::string>{"a\n"}, true);
              },
              upperCase, recordWrite);
          // A separate exit code, so a screen that fails fails the test too.
          if (!ended) _exit(3);
        }
        ::kill(::getpid(), SIGINT);  // caught, by all fifty at once
        for (;;) {
          struct sigaction now = {};
          ::sigaction(SIGINT, nullptr, &now);
          // Default handling returns only when no registration is left. Were one to remain, this
          // loop would spin until the alarm kills the child; were the signal uncaught, it would
          // end the child before the clean exit.
          if (now.sa_handler == SIG_DFL) break;
          ::usleep(1000);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HandleReaderTest, LineErrorComesAfterTheOutputBeforeIt) {
  writes.clear();
  auto ended = handleReaderWithInterrupt(
      [](const api::Context& ctx) -> util::Result<std::unique_ptr<api::Stream>> {
        return std::make_unique<FakeStream>(ctx, std::vector<std::string>{"a\nbad\nc\n"}, true);
      },
      upperCase, recordWrite);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().message, "bad line");
  // The loop writes what it has before it looks at the error, so "a" is shown, and the "c" after
  // the bad line is never handled.
  EXPECT_EQ(writes, std::vector<std::string>{"A;"});
}

TEST(HandleReaderTest, OpenErrorIsReturnedUnchanged) {
  auto ended = handleReaderWithInterrupt(
      [](const api::Context&) -> util::Result<std::unique_ptr<api::Stream>> {
        return util::Fail("Get \"http://x/logs\": connection refused");
      },
      upperCase, recordWrite);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().message, "Get \"http://x/logs\": connection refused");
}

TEST(HandleReaderTest, InterruptCancelsTheStreamQuietly) {
  writes.clear();
  FakeStream* stream = nullptr;
  std::mutex mu;
  std::condition_variable opened;
  // The signal waits for two things: the stream being published, then a read that blocks. By then
  // "x" has been handled and written, so the expected output does not depend on timing.
  std::thread interrupter([&] {
    std::unique_lock lock(mu);
    opened.wait(lock, [&] { return stream != nullptr; });
    stream->AwaitBlocked();
    ::kill(::getpid(), SIGINT);
  });
  auto ended = handleReaderWithInterrupt(
      [&](const api::Context& ctx) -> util::Result<std::unique_ptr<api::Stream>> {
        auto s = std::make_unique<FakeStream>(ctx, std::vector<std::string>{"x\n"}, false);
        std::lock_guard lock(mu);
        // Ownership goes to the reader loop; the raw pointer stays valid for the helper because
        // the blocked read cannot return before the signal it sends.
        stream = s.get();
        opened.notify_all();
        return s;
      },
      upperCase, recordWrite);
  interrupter.join();
  // The read fails with "context canceled", yet the loop reports a normal end.
  EXPECT_TRUE(ended.has_value());
  EXPECT_EQ(writes, std::vector<std::string>{"X;"});
}

}  // namespace
}  // namespace step
