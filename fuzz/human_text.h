#pragma once

// Readers of the byte and latency display texts, written apart from their
// formatters so that a check can read a text back.

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/error.h"

namespace fuzz {

/// A byte text split up: "1.5 kB" is 1.5 in unit 1 (kB), with a decimal.
struct BytesText {
  double value = 0;
  int unit = 0;  // index in B, kB, MB, GB, TB, PB, EB
  bool decimal = false;
};

/// Reads "<digits>[.<digit>] <unit>"; nothing for any other text.
std::optional<BytesText> ReadBytesText(std::string_view text);

/// Reads a latency text ("1h2m3.004s", "-5ms", "0s") as milliseconds;
/// nothing for a text that is not one.
std::optional<std::int64_t> ReadLatencyText(std::string_view text);

/// A decoded byte text is well formed and within its unit's range.
[[nodiscard]] util::Status CheckBytesText(std::string_view text);

/// A decoded latency text reads back as a count that formats to it again.
[[nodiscard]] util::Status CheckLatencyText(std::string_view text);

}  // namespace fuzz
