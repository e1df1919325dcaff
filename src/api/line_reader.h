#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/stream.h"
#include "util/error.h"

namespace api {

/// Splits an answer stream into lines. A line is the bytes before a line
/// feed, less a carriage return right before it; empty lines count. At the
/// end of the stream the bytes after the last line feed, if any, are one
/// more line. A line may take at most `limit` bytes with its line feed (the
/// last unterminated one as if it had one); a longer one stops the reading.
class LineReader {
 public:
  static constexpr std::size_t kDefaultLimit = 65536;

  /// Why the reading stopped.
  enum class Stop { None, End, ReadFailed, TooLong };

  /// Handles one line, without its line end.
  using OnLine = std::function<util::Status(std::string_view line)>;

  explicit LineReader(Stream& stream, std::size_t limit = kDefaultLimit);

  /// Reads once from the stream and hands every line that this completes to
  /// `on_line`, in order. Returns true while the reading goes on, false once
  /// it has stopped (see stop()), or the first error of `on_line`, which
  /// stops the reading there. A failed read drops the unfinished line.
  [[nodiscard]] util::Result<bool> ReadChunk(const OnLine& on_line);

  Stop stop() const { return stop_; }
  /// The failed read's error once stop() is Stop::ReadFailed, for a caller
  /// that tells a cancelled request ("context canceled") from a broken one.
  const util::Error& read_error() const { return read_error_; }

 private:
  Stream& stream_;
  std::size_t limit_;
  // buffer_[0, filled_) holds unhandled bytes: the start of an unfinished
  // line, which is always shorter than limit_.
  std::vector<char> buffer_;
  std::size_t filled_ = 0;
  Stop stop_ = Stop::None;
  util::Error read_error_;
};

/// Handles one line of a followed stream: appends what it shows to `out`
/// and says whether more lines are wanted (false once a count is reached).
/// An error stops the stream.
using FollowLine = std::function<util::Result<bool>(std::string_view line, std::string& out)>;

/// Writes what the lines of one read showed. An error stops the stream.
using FollowWrite = std::function<util::Status(std::string_view out)>;

/// Why a followed stream stopped without a failing line or write.
enum class FollowEnd {
  Enough,      // the line handler wanted no more
  End,         // the stream ended
  Canceled,    // a read failed with a cancellation
  ReadFailed,  // any other read failed
  TooLong,     // a line was longer than LineReader::kDefaultLimit
};

/// How a followed stream stopped.
struct Followed {
  FollowEnd End = FollowEnd::End;
  util::Error ReadError;  // ReadFailed: the read's error
};

/// Follows `stream` line by line through `handle` until it wants no more
/// (the rest of that read left unhandled), the stream ends or a read fails
/// or a line is too long: what each read's lines showed is written through
/// `write` before the next read, and also before a failing line's error is
/// returned, so what is shown does not hang on how the answer was cut into
/// reads. Returns the first error of `handle` or `write`, else how it
/// stopped; each caller decides what a stop means to it.
[[nodiscard]] util::Result<Followed> Follow(Stream& stream, const FollowLine& handle, const FollowWrite& write);

}  // namespace api
