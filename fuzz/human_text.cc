/*
 * Parses byte and latency texts back into numbers and judges the texts by them. The readers eat a
 * view from the front with helpers that shorten it only on success, so an optional part can be
 * tried and passed over. A byte text is then held to its unit's range, and a latency text must
 * come out the same when its count is formatted again.
 */
#include "fuzz/human_text.h"

#include <cstddef>
#include <limits>
#include <string>

#include "fuzz/check.h"
#include "model/type.h"

namespace fuzz {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of at most `max_digits` digits at the front of `text`.
std::optional<std::int64_t> TakeNumber(std::string_view& text, std::size_t max_digits = 12) {
  std::size_t length = 0;
  while (length < text.size() && IsDigit(text[length])) ++length;
  // A longer run is refused, not cut. Twelve digits keep the sums below in 64 bits: 999999999999
  // hours are about 3.6e18 ms, under the limit of 9.2e18.
  if (length == 0 || length > max_digits) return std::nullopt;
  std::int64_t number = 0;
  for (std::size_t i = 0; i < length; ++i) number = number * 10 + (text[i] - '0');
  text.remove_prefix(length);
  return number;
}

bool TakeWord(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

}  // namespace

std::optional<BytesText> ReadBytesText(std::string_view text) {
  static constexpr std::string_view kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  BytesText out;
  // Four digits, so that "1000 kB" can be read.
  auto whole = TakeNumber(text, 4);
  if (!whole) return std::nullopt;
  out.value = static_cast<double>(*whole);
  if (TakeWord(text, ".")) {
    if (text.empty() || !IsDigit(text[0])) return std::nullopt;
    out.value += (text[0] - '0') / 10.0;
    out.decimal = true;
    text.remove_prefix(1);
  }
  if (!TakeWord(text, " ")) return std::nullopt;
  for (int unit = 0; unit < static_cast<int>(std::size(kUnits)); ++unit) {
    if (text == kUnits[unit]) {
      out.unit = unit;
      return out;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> ReadLatencyText(std::string_view text) {
  if (text == "0s") return 0;
  const bool negative = TakeWord(text, "-");
  std::int64_t ms = 0;
  auto number = TakeNumber(text);
  if (!number) return std::nullopt;
  // Tried before the minutes, whose "m" would otherwise eat the start of "ms".
  if (TakeWord(text, "ms")) {
    ms = *number;
  } else {
    // A larger unit must be followed by another number, so "1h" alone is refused, while
    // "1h2m3.004s" gives 3600000 + 120000 + 3004 = 3723004.
    if (TakeWord(text, "h")) {
      ms += *number * 3'600'000;
      if (!(number = TakeNumber(text))) return std::nullopt;
    }
    if (TakeWord(text, "m")) {
      ms += *number * 60'000;
      if (!(number = TakeNumber(text))) return std::nullopt;
    }
    ms += *number * 1000;
    if (TakeWord(text, ".")) {
      const std::size_t before = text.size();
      auto fraction = TakeNumber(text, 3);
      if (!fraction) return std::nullopt;
      // Scales a short fraction to thousandths: "3.04s" reads 4 from two digits, which becomes 40,
      // so 3040 ms in all.
      for (std::size_t digits = before - text.size(); digits < 3; ++digits) *fraction *= 10;
      ms += *fraction;
    }
    if (!TakeWord(text, "s")) return std::nullopt;
  }
  if (!text.empty()) return std::nullopt;
  return negative ? -ms : ms;
}

util::Status CheckBytesText(std::string_view text) {
  const auto read = ReadBytesText(text);
  if (!read) return Violation("a byte text is malformed", text);
  // "1.5 kB" and "15 kB" fit; "5 kB" lacks its decimal and "15.0 kB" has one too many.
  const bool fits = read->unit == 0 ? !read->decimal && read->value < 1000
                    : read->decimal ? read->value >= 1 && read->value < 10
                                    : read->value >= 10 && read->value <= 1000;
  if (!fits) return Violation("a byte text is out of its unit's range", text);
  return {};
}

util::Status CheckLatencyText(std::string_view text) {
  const auto ms = ReadLatencyText(text);
  if (!ms) return Violation("a latency text is malformed", text);
  if (*ms < std::numeric_limits<std::int32_t>::min() || *ms > std::numeric_limits<std::int32_t>::max()) {
    return Violation("a latency text is beyond 32 bits of milliseconds", text);
  }
  // The reader is looser than the formatter, taking "007ms" as 7, hence the comparison. The range
  // test must come first for the cast to keep the value.
  if (model::HumanLatency::Format(static_cast<std::int32_t>(*ms)) != text) {
    return Violation("a latency text is not the one its count formats to", text);
  }
  return {};
}

}  // namespace fuzz
