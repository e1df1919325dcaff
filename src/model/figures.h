#pragma once

// The figures and texts of the daemon's answers that the records keep only
// in display form, or not at all, for a reader that prints them as numbers:
// a probe's delay in milliseconds, a traffic sample's byte counts, and a
// listing entry's type as the daemon wrote it with the last delay of its
// history. Each is read by the records' own readers, in the same walk of
// the same text, so an answer decodes, mends and fails here as it does
// there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/padded_text.h"
#include "model/type.h"
#include "util/error.h"

namespace model {

/// The "delay" of a probe's answer, in milliseconds: 0 for null, nothing
/// when the answer has none.
struct ProbeDelay {
  std::optional<std::int32_t> Ms;
};

/// One sample of the traffic stream, in bytes a second; null and absent
/// stay empty.
struct TrafficRates {
  std::optional<std::uint64_t> Up;
  std::optional<std::uint64_t> Down;
};

/// What a member list shows of a listing entry beyond the records.
struct EntryDetail {
  std::optional<std::string> Type;  // the "type" string, unescaped; empty for any other token
  std::int32_t LastDelay = 0;       // of the last object in "history"; 0 without one
};

/// Entry details keyed by views that the caller keeps.
using EntryDetails = std::unordered_map<std::string_view, EntryDetail>;

/// The probe's answer as DecodeLatency reads it.
[[nodiscard]] util::Result<ProbeDelay> DecodeProbeDelay(std::string_view json);

/// The record of a probe's delay: its display text, empty without one.
[[nodiscard]] Latency LatencyOf(const ProbeDelay& delay);

/// A traffic line as DecodeTraffic reads it.
[[nodiscard]] util::Result<TrafficRates> DecodeTrafficRates(std::string_view json);

/// The details of the entries of `listing` named in `wanted`, keyed by the
/// views `wanted` holds; a name written twice keeps its later entry, as the
/// listing does. `listing` is a text that DecodeProxies has read: its
/// names match as the records name them (escapes read, invalid UTF-8
/// mended), and what the records checked is not checked again.
[[nodiscard]] util::Result<EntryDetails> DecodeEntryDetails(const PaddedText& listing,
                                                            const std::unordered_set<std::string_view>& wanted);

}  // namespace model
