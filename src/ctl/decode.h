#pragma once

// The numbers and texts this program prints that the interactive program's
// records keep only in display form, or not at all: a probe's delay in
// milliseconds, the traffic rates in bytes, and each proxy's type as the
// daemon wrote it with the last delay of its history. Each decoder reads
// the first JSON value of a text that the records' own decoders have
// accepted already, so theirs are the failures a user sees.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/error.h"

namespace ctl {

/// The "delay" of a probe's answer, in milliseconds; null or absent is 0.
[[nodiscard]] util::Result<std::int32_t> DecodeDelay(std::string_view json);

/// One traffic sample as the daemon sent it; null and absent stay empty.
struct Rates {
  std::optional<std::uint64_t> Up;
  std::optional<std::uint64_t> Down;
};
[[nodiscard]] util::Result<Rates> DecodeRates(std::string_view json);

/// What the member list shows of a listing entry beyond the records.
struct Detail {
  std::optional<std::string> Type;  // the "type" string, unescaped; empty for other tokens
  std::int32_t LastDelay = 0;       // of the last object in "history"; 0 without one
};

/// The details of the listing's entries named in `wanted`, keyed by the
/// views `wanted` holds; a name written twice keeps its later entry, as the
/// listing does.
using Details = std::unordered_map<std::string_view, Detail>;
[[nodiscard]] util::Result<Details> DecodeDetails(std::string_view listing,
                                                  const std::unordered_set<std::string_view>& wanted);

/// `text` with each byte that starts no well-formed UTF-8 sequence replaced
/// by U+FFFD, as the records mend a name.
[[nodiscard]] std::string MendUtf8(std::string_view text);

}  // namespace ctl
