/*
 * Checks how LineReader cuts a byte stream into lines and how Follow groups, writes and stops,
 * with no network involved. ScriptedStream plays back fixed pieces, so each case decides where the
 * reads fall. readAll drives a reader over such a stream until it stops and gathers what the table
 * tests compare; tests that care about a single call use ReadChunk directly. The Follow test
 * records every write apart, because which lines share a write is part of what it checks.
 */
#include "api/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

namespace api {
namespace {

/// A stream that hands out the given pieces one per read (split further
/// when the reader offers less room), then the end or a failure.
class ScriptedStream : public Stream {
 public:
  /// With a `failure`, the read after the last piece fails with it.
  ScriptedStream(std::vector<std::string> pieces, std::string failure = "",
                 util::ErrorKind kind = util::ErrorKind::Other)
      : pieces_(std::move(pieces)), failure_(std::move(failure)), kind_(kind) {
    std::erase(pieces_, std::string());  // a read of 0 bytes is the end
  }

  // A piece larger than `size` is spread over several reads: next_ moves on only when offset_
  // reaches the piece's end. Once the pieces are used up, every further read gives the same
  // failure or the same 0.
  util::Result<std::size_t> Read(char* buf, std::size_t size) override {
    if (next_ == pieces_.size()) {
      if (!failure_.empty()) return util::Fail(kind_, failure_);
      return std::size_t{0};
    }
    std::string& piece = pieces_[next_];
    std::size_t n = std::min(size, piece.size() - offset_);
    std::memcpy(buf, piece.data() + offset_, n);
    offset_ += n;
    if (offset_ == piece.size()) {
      ++next_;
      offset_ = 0;
    }
    return n;
  }

 private:
  std::vector<std::string> pieces_;
  std::string failure_;
  util::ErrorKind kind_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
};

struct Outcome {
  std::vector<std::string> lines;
  LineReader::Stop stop;
  std::string read_error;
};

Outcome readAll(ScriptedStream& stream, std::size_t limit = LineReader::kDefaultLimit) {
  LineReader reader(stream, limit);
  Outcome outcome;
  for (;;) {
    auto more = reader.ReadChunk([&](std::string_view line) -> util::Status {
      outcome.lines.emplace_back(line);
      return {};
    });
    EXPECT_TRUE(more.has_value());
    // EXPECT_TRUE lets the test run on, so an error has to end the loop before `*more` is looked
    // at.
    if (!more || !*more) break;
  }
  outcome.stop = reader.stop();
  outcome.read_error = reader.read_error().message;
  return outcome;
}

using Stop = LineReader::Stop;
using Lines = std::vector<std::string>;

TEST(LineReaderTest, SplitsLines) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Lines want;
  };
  // In the split crlf case the first read leaves "a\r" in the buffer as an unfinished line; its
  // carriage return goes only when the next read brings the feed.
  const Case cases[] = {
      {"one chunk", {"a\nbc\n"}, {"a", "bc"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"crlf split between chunks", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
      {"line split byte by byte", {"x", "y", "\n"}, {"xy"}},
      {"empty lines", {"\n\r\n\n"}, {"", "", ""}},
      {"lone carriage return kept inside", {"a\rb\n"}, {"a\rb"}},
      {"only the carriage return before the feed goes", {"a\r\r\n"}, {"a\r"}},
      {"unterminated last line", {"a\nlast"}, {"a", "last"}},
      {"unterminated last line loses its carriage return", {"a\r"}, {"a"}},
      {"nothing after the last feed", {"a\n"}, {"a"}},
      {"empty stream", {}, {}},
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.pieces);
    Outcome got = readAll(stream);
    EXPECT_EQ(got.lines, c.want) << c.name;
    EXPECT_EQ(got.stop, Stop::End) << c.name;
  }
}

TEST(LineReaderTest, LimitCountsTheLineFeed) {
  const std::size_t limit = LineReader::kDefaultLimit;
  const std::string fits(limit - 1, 'a');  // with its line feed: exactly the limit
  // 65,536 bytes: too long even before a feed arrives, since the feed would be byte 65,537.
  const std::string over(limit, 'b');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Lines want;
    Stop stop;
  };
  // One read takes at most 65,536 bytes, so `over` at the start of a piece fills a read and is
  // refused before its feed is seen. With "a\nb\n" in front, the first read leaves 65,532 of its
  // bytes and the second brings the feed, so there the check on finished lines refuses it.
  const Case cases[] = {
      {"at the limit with its feed", {"x\n", fits + "\n", "y\n"}, {"x", fits, "y"}, Stop::End},
      {"one byte over", {"x\n", over + "\n", "y\n"}, {"x"}, Stop::TooLong},
      {"over, no feed yet", {"x\n", over}, {"x"}, Stop::TooLong},
      {"at the limit, unterminated at the end", {fits}, {fits}, Stop::End},
      {"one over, unterminated at the end", {over}, {}, Stop::TooLong},
      {"carriage return counts", {fits + "\r\n"}, {}, Stop::TooLong},
      {"lines before it in the same chunk are handled",
       {"a\nb\n" + over + "\nc\n"}, {"a", "b"}, Stop::TooLong},
      {"long line across many chunks", {fits.substr(0, 1000), fits.substr(1000), "\n"}, {fits},
       Stop::End},
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.pieces);
    Outcome got = readAll(stream);
    EXPECT_EQ(got.lines, c.want) << c.name;
    EXPECT_EQ(got.stop, c.stop) << c.name;
  }
}

TEST(LineReaderTest, SmallLimitAtEveryChunkBoundary) {
  // Every way to cut the input in two gives the same lines.
  const std::string input = "ab\r\n\ncde\r\nfg";
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    // Cuts at 0 and at the full length leave one piece empty, which the stream drops, as it would
    // read as the end.
    ScriptedStream stream({input.substr(0, cut), input.substr(cut)});
    // A limit of 5 gives a buffer of 10 bytes, so even the uncut 12-byte input takes two reads:
    // ten bytes up to the feed after "cde", then "fg".
    Outcome got = readAll(stream, 5);  // "cde\r\n" just fits
    EXPECT_EQ(got.lines, (Lines{"ab", "", "cde", "fg"})) << "cut at " << cut;
    EXPECT_EQ(got.stop, Stop::End) << "cut at " << cut;
  }
}

TEST(LineReaderTest, ReadFailureStopsAndDropsTheUnfinishedLine) {
  // Had the stream ended here, "half" would count as the last line; after a failed read nobody
  // knows whether it is whole, so it is not handed out.
  ScriptedStream stream({"a\nhalf"}, "context canceled");
  Outcome got = readAll(stream);
  EXPECT_EQ(got.lines, Lines{"a"});
  EXPECT_EQ(got.stop, Stop::ReadFailed);
}

TEST(LineReaderTest, KeepsTheFailedReadsError) {
  // A cancel and a broken connection stop alike; only the error tells them apart.
  for (const char* failure : {"context canceled", "Failure when receiving data from the peer"}) {
    ScriptedStream stream({"a\n"}, failure);
    Outcome got = readAll(stream);
    EXPECT_EQ(got.stop, Stop::ReadFailed) << failure;
    EXPECT_EQ(got.read_error, failure);
  }
  ScriptedStream ended({"a\n"});
  EXPECT_EQ(readAll(ended).read_error, "");
}

TEST(LineReaderTest, HandlerErrorStopsAtThatLine) {
  ScriptedStream stream({"a\nbad\nc\n"});
  LineReader reader(stream);
  Lines seen;
  // The handler's error comes back as ReadChunk's own result, and "c", though already in the
  // buffer, is not handed on.
  auto more = reader.ReadChunk([&](std::string_view line) -> util::Status {
    seen.emplace_back(line);
    if (line == "bad") return util::Fail("invalid mode");
    return {};
  });
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error().message, "invalid mode");
  EXPECT_EQ(seen, (Lines{"a", "bad"}));
}

TEST(LineReaderTest, HandsOutEachChunkAsSoonAsItArrives) {
  // One read, one call per completed line: nothing waits for more input.
  ScriptedStream stream({"a\nb\nc", "\n"});
  LineReader reader(stream);
  Lines seen;
  auto collect = [&](std::string_view line) -> util::Status {
    seen.emplace_back(line);
    return {};
  };
  ASSERT_EQ(reader.ReadChunk(collect), true);
  EXPECT_EQ(seen, (Lines{"a", "b"}));
  ASSERT_EQ(reader.ReadChunk(collect), true);
  EXPECT_EQ(seen, (Lines{"a", "b", "c"}));
  // The buffer is empty after the second call, but the end shows only in a read of 0 bytes, so it
  // takes a third call to stop.
  ASSERT_EQ(reader.ReadChunk(collect), false);
  EXPECT_EQ(reader.stop(), Stop::End);
}

// Each read's lines written before the next read, and before a failing
// line's error; a count reached leaves the rest of its read; every stop told.
TEST(FollowTest, WritesEachReadAndTellsHowItStopped) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string failure;  // of the read after the pieces
    std::size_t count;    // lines wanted; 0: all
    std::vector<std::string> writes;
    std::optional<FollowEnd> end;  // none: the "bad" line's error
  };
  // With "a\n" before it this takes two reads: the first completes "a" and leaves 65,534 bytes,
  // the second adds the last 2 and reaches the limit. "A;" is therefore written before the stop.
  const std::string long_line(LineReader::kDefaultLimit, 'x');
  const Case cases[] = {
      {"to the end", {"a\nb\n", "c\n"}, "", 0, {"A;B;", "C;"}, FollowEnd::End},
      {"a count within a read", {"a\nb\nc\n", "d\n"}, "", 2, {"A;B;"}, FollowEnd::Enough},
      {"a failing line", {"a\n", "b\nbad\nc\n"}, "", 0, {"A;", "B;"}, std::nullopt},
      {"cancelled", {"a\n"}, "context canceled", 0, {"A;"}, FollowEnd::Canceled},
      // Told by the kind, not the words.
      {"a broken read in the cancellation's words", {"a\n"}, "read: context canceled", 0, {"A;"}, FollowEnd::ReadFailed},
      {"a broken read", {"a\n"}, "unexpected EOF", 0, {"A;"}, FollowEnd::ReadFailed},
      {"a line too long", {"a\n" + long_line}, "", 0, {"A;"}, FollowEnd::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The kind follows the expected end, not the failure's text, so the case that borrows the
    // cancellation's words still fails as Other.
    ScriptedStream stream(c.pieces, c.failure,
                          c.end == FollowEnd::Canceled ? util::ErrorKind::Canceled : util::ErrorKind::Other);
    std::vector<std::string> writes;
    std::size_t handled = 0;
    auto followed = Follow(
        stream,
        [&](std::string_view line, std::string& out) -> util::Result<bool> {
          if (line == "bad") return util::Fail("bad line");
          // Upper case shows that the handler's output is written, not the raw line, and the
          // semicolon marks where each line ends within a write. The cast to unsigned char is
          // needed because std::toupper is undefined for negative values other than EOF.
          for (char ch : line) out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          out += ';';
          // With a count of 2, "a" gives 1 < 2 and asks for more, "b" gives 2 < 2 and ends it; "c"
          // in the same read and the later "d" are never handled.
          return c.count == 0 || ++handled < c.count;
        },
        [&](std::string_view out) -> util::Status {
          writes.emplace_back(out);
          return {};
        });
    EXPECT_EQ(writes, c.writes);
    // A failing line yields an error instead of a Followed, so there is no end to compare. The
    // writes checked above already show that "b", from the same read, was written first.
    if (!c.end) {
      ASSERT_FALSE(followed);
      EXPECT_EQ(followed.error().message, "bad line");
      continue;
    }
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->End, *c.end);
    // A cancellation is a failed read too, but Follow reports it by its end alone and leaves
    // ReadError unset.
    EXPECT_EQ(followed->ReadError.message, *c.end == FollowEnd::ReadFailed ? c.failure : "");
  }
}

}  // namespace
}  // namespace api
