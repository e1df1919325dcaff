// The decoders of single tokens (a member name, an adapter kind, a byte
// count, a latency) from arbitrary bytes, and the byte and latency texts of
// counts taken from the input's first bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "fuzz/human_text.h"
#include "fuzz/targets.h"
#include "model/type.h"

namespace fuzz {
namespace {

// Up to the first eight bytes, least significant first.
std::uint64_t CountFrom(std::string_view input) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < input.size() && i < 8; ++i) {
    n |= std::uint64_t{static_cast<unsigned char>(input[i])} << (8 * i);
  }
  return n;
}

util::Status CheckTokenDecoders(std::string_view input) {
  model::AdapterType type;
  type.UnmarshalJSON(input);
  static constexpr std::int32_t kKnown[] = {0, 1, 2, 4, 5, 6, 9, 10, 11, 12};
  if (std::find(std::begin(kKnown), std::end(kKnown), type.Value) == std::end(kKnown)) {
    return Violation("a kind outside the adapter table was set", input);
  }

  model::ProxyName name;
  if (util::Status status = name.UnmarshalJSON(input); status) {
    if (name.Now || name.ItemType != model::RowKind::Member || !name.ExtraInfo.empty()) {
      return Violation("a member token set more than the name", input);
    }
    if (!IsValidUtf8(name.Name)) return Violation("a member name is not UTF-8", name.Name);
  } else if (status.error().message.empty()) {
    return Violation("a member token failed with an empty message", input);
  }

  model::HumanBytes bytes;
  if (util::Status status = bytes.UnmarshalJSON(input); status) {
    if (util::Status text = CheckBytesText(bytes.Text); !text) return text;
  }
  model::HumanLatency latency;
  if (util::Status status = latency.UnmarshalJSON(input); status) {
    if (util::Status text = CheckLatencyText(latency.Text); !text) return text;
  }
  return {};
}

util::Status CheckBytesOf(std::uint64_t n) {
  const std::string text = model::HumanBytes::Format(n);
  if (util::Status status = CheckBytesText(text); !status) return status;
  const auto read = ReadBytesText(text);
  if (n < 10) {
    if (text != std::to_string(n) + " B") return Violation("a count below 10 is not written as is", text);
  } else {
    // One decimal is rounded to the nearest tenth; a whole number is that
    // value rounded again, half to even.
    const double shown = static_cast<double>(n) / std::pow(1000.0, read->unit);
    const double slack = read->decimal ? 0.05 : 0.55;
    if (std::fabs(shown - read->value) > slack + 1e-9 * shown) {
      return Violation("a byte text is far from its count " + std::to_string(n), text);
    }
  }
  model::HumanBytes decoded;
  if (!decoded.UnmarshalJSON(std::to_string(n)) || decoded.Text != text) {
    return Violation("the decoded count " + std::to_string(n) + " reads otherwise than formatted", decoded.Text);
  }
  return {};
}

util::Status CheckLatencyOf(std::int32_t ms) {
  const std::string text = model::HumanLatency::Format(ms);
  const auto read = ReadLatencyText(text);
  if (!read || *read != ms) return Violation("a latency text does not read back as " + std::to_string(ms), text);
  model::HumanLatency decoded;
  if (!decoded.UnmarshalJSON(std::to_string(ms)) || decoded.Text != text) {
    return Violation("the decoded latency " + std::to_string(ms) + " reads otherwise than formatted", decoded.Text);
  }
  return {};
}

}  // namespace

util::Status CheckTokens(std::string_view input) {
  if (util::Status status = CheckTokenDecoders(input); !status) return status;
  const std::uint64_t n = CountFrom(input);
  if (util::Status status = CheckBytesOf(n); !status) return status;
  // Small counts as often as large ones: the first byte picks a width.
  const unsigned width = input.empty() ? 64 : 1 + static_cast<unsigned char>(input[0]) % 64;
  if (util::Status status = CheckBytesOf(width == 64 ? n : n & ((std::uint64_t{1} << width) - 1)); !status) return status;
  return CheckLatencyOf(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
}

}  // namespace fuzz
