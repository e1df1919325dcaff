// The stream line reader fed in arbitrary chunks: it hands over the same
// lines, and stops for the same reason, as a plain split of the whole body.
//
// Input layout: a byte choosing the line limit; a byte giving how many
// chunk sizes follow, and those sizes (cycled; none means "as much as
// fits"); a byte of flags (the lowest set: the body ends in a failed read;
// the rest: the number of the line whose handler fails, 0 for none); then
// the body.

#include <optional>
#include <string>
#include <vector>

#include "api/line_reader.h"
#include "api/stream.h"
#include "fuzz/check.h"
#include "fuzz/targets.h"

namespace fuzz {
namespace {

using Stop = api::LineReader::Stop;

constexpr std::string_view kHandlerError = "handler refused the line";
constexpr std::string_view kReadError = "connection reset";

struct Plan {
  std::size_t limit = api::LineReader::kDefaultLimit;
  std::vector<std::size_t> chunks;
  bool read_fails = false;
  std::size_t failing_line = 0;  // 1-based; 0 for none
  std::string_view body;
};

Plan PlanOf(std::string_view input) {
  Plan plan;
  auto next = [&]() -> unsigned {
    if (input.empty()) return 0;
    const auto b = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    return b;
  };
  const unsigned limit = next();
  // Mostly short limits, so that long lines are common; now and then the
  // real one.
  plan.limit = limit < 0xf0 ? 1 + limit % 48 : api::LineReader::kDefaultLimit;
  for (unsigned count = next() % 16; count > 0; --count) plan.chunks.push_back(1 + next());
  const unsigned flags = next();
  plan.read_fails = flags & 1;
  plan.failing_line = flags >> 1;
  plan.body = input;
  return plan;
}

/// Hands out the body in the planned chunk sizes.
class ChunkedStream : public api::Stream {
 public:
  explicit ChunkedStream(const Plan& plan) : plan_(plan) {}

  util::Result<std::size_t> Read(char* buf, std::size_t size) override {
    if (size == 0) asked_for_nothing = true;
    const std::string_view rest = plan_.body.substr(offset_);
    if (rest.empty()) {
      if (plan_.read_fails) return util::Fail(std::string(kReadError));
      return 0;
    }
    std::size_t n = std::min(size, rest.size());
    if (!plan_.chunks.empty()) n = std::min(n, plan_.chunks[reads_++ % plan_.chunks.size()]);
    rest.copy(buf, n);
    offset_ += n;
    return n;
  }

  bool asked_for_nothing = false;

 private:
  const Plan& plan_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

struct Outcome {
  std::vector<std::string> lines;
  std::optional<Stop> stop;  // unset when a handler's error ended it
};

std::string_view DropCarriageReturn(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The body split whole: what the reader must do with it.
Outcome Reference(const Plan& plan) {
  Outcome out;
  auto emit = [&](std::string_view line) {
    out.lines.emplace_back(DropCarriageReturn(line));
    return out.lines.size() != plan.failing_line;
  };
  std::string_view body = plan.body;
  while (true) {
    const std::size_t feed = body.find('\n');
    if (feed == std::string_view::npos) {
      if (body.size() >= plan.limit) out.stop = Stop::TooLong;  // even without its line feed
      else if (plan.read_fails) out.stop = Stop::ReadFailed;   // the unfinished line is dropped
      else if (body.empty() || emit(body)) out.stop = Stop::End;
      return out;
    }
    if (feed + 1 > plan.limit) {
      out.stop = Stop::TooLong;
      return out;
    }
    if (!emit(body.substr(0, feed))) return out;
    body.remove_prefix(feed + 1);
  }
}

const char* StopName(std::optional<Stop> stop) {
  if (!stop) return "the handler's error";
  switch (*stop) {
    case Stop::None: return "none";
    case Stop::End: return "the end";
    case Stop::ReadFailed: return "a failed read";
    case Stop::TooLong: return "a long line";
  }
  return "?";
}

}  // namespace

util::Status CheckLineReader(std::string_view input) {
  const Plan plan = PlanOf(input);
  ChunkedStream stream(plan);
  api::LineReader reader(stream, plan.limit);
  Outcome got;
  auto on_line = [&](std::string_view line) -> util::Status {
    got.lines.emplace_back(line);
    if (got.lines.size() == plan.failing_line) return util::Fail(std::string(kHandlerError));
    return {};
  };
  // Every read but the last hands over at least one byte.
  for (std::size_t reads = 0;; ++reads) {
    if (reads > plan.body.size() + 1) return Violation("the reader does not stop", plan.body);
    auto more = reader.ReadChunk(on_line);
    if (!more) {
      if (more.error().message != kHandlerError) return Violation("the handler's error came back changed", more.error().message);
      break;
    }
    if (!*more) {
      got.stop = reader.stop();
      break;
    }
  }
  if (stream.asked_for_nothing) return Violation("the reader asked the stream for 0 bytes", plan.body);

  const Outcome want = Reference(plan);
  if (got.stop != want.stop) {
    return Violation(std::string("the reading stopped for ") + StopName(got.stop) + ", not " + StopName(want.stop),
                     plan.body);
  }
  if (got.stop == Stop::ReadFailed && reader.read_error().message != kReadError) {
    return Violation("the failed read's error came back changed", reader.read_error().message);
  }
  if (got.lines != want.lines) {
    return Violation("the reader handed over " + std::to_string(got.lines.size()) + " lines, not the " +
                         std::to_string(want.lines.size()) + " of the split body",
                     plan.body);
  }
  return {};
}

}  // namespace fuzz
