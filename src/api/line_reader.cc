#include "api/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "api/context.h"

namespace api {
namespace {

// The HTTP layer goes on receiving into a buffer of its own while the
// lines of one read are handled; reading all it holds at once would leave
// it idle until the next read.
constexpr std::size_t kReadSize = 64 * 1024;

std::string_view DropCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// Twice the limit: an unfinished line (shorter than the limit) always
// leaves room for more than the rest of a line.
LineReader::LineReader(Stream& stream, std::size_t limit)
    : stream_(stream), limit_(limit), buffer_(2 * limit) {}

util::Result<bool> LineReader::ReadChunk(const OnLine& on_line) {
  if (stop_ != Stop::None) return false;
  auto got = stream_.Read(buffer_.data() + filled_, std::min(buffer_.size() - filled_, kReadSize));
  if (!got) {
    stop_ = Stop::ReadFailed;
    read_error_ = std::move(got.error());
    return false;
  }
  if (*got == 0) {
    stop_ = Stop::End;
    if (filled_ == 0) return false;
    TRY(on_line(DropCarriageReturn(std::string_view(buffer_.data(), filled_))));
    return false;
  }

  const char* data = buffer_.data();
  std::size_t end = filled_ + *got;
  std::size_t start = 0;
  std::size_t scan = filled_;  // the bytes before it hold no line feed
  while (const void* found = std::memchr(data + scan, '\n', end - scan)) {
    std::size_t feed = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (feed - start + 1 > limit_) {
      stop_ = Stop::TooLong;
      return false;
    }
    TRY(on_line(DropCarriageReturn(std::string_view(data + start, feed - start))));
    start = scan = feed + 1;
  }

  std::size_t rest = end - start;
  if (rest >= limit_) {  // even its line feed would not fit any more
    stop_ = Stop::TooLong;
    return false;
  }
  std::memmove(buffer_.data(), data + start, rest);
  filled_ = rest;
  return true;
}

util::Result<Followed> Follow(Stream& stream, const FollowLine& handle, const FollowWrite& write) {
  LineReader reader(stream);
  std::string out;
  bool enough = false;
  auto on_line = [&](std::string_view line) -> util::Status {
    if (enough) return {};  // the rest of the read that was enough
    enough = !TRY(handle(line, out));
    return {};
  };
  for (;;) {
    const util::Result<bool> more = reader.ReadChunk(on_line);
    if (!out.empty()) {
      TRY(write(out));
      out.clear();
    }
    if (!more) return std::unexpected(more.error());
    if (enough) return Followed{FollowEnd::Enough, {}};
    if (*more) continue;
    switch (reader.stop()) {
      case LineReader::Stop::TooLong: return Followed{FollowEnd::TooLong, {}};
      case LineReader::Stop::ReadFailed:
        if (reader.read_error().kind == util::ErrorKind::Canceled) return Followed{FollowEnd::Canceled, {}};
        return Followed{FollowEnd::ReadFailed, reader.read_error()};
      case LineReader::Stop::End:
      case LineReader::Stop::None: break;
    }
    return Followed{FollowEnd::End, {}};
  }
}

}  // namespace api
