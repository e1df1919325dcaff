#pragma once

// The quick pass over a proxies listing: one scan of the bytes, as strict
// as the reading of the listing, for the texts the daemon writes; the
// connection check's whole work, and the decoding's when it is sure.
// Internal to the records.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "model/padded_text.h"
#include "model/type.h"

namespace model {

/// Whether `text` surely reads as a proxies listing: well-formed UTF-8, one
/// JSON object and nothing but white space after it, every value
/// well-formed (escapes included) and every field that the listing reads of
/// its kind. False says only that the scan is not sure: a text it leaves
/// (one to be mended, nested deeper than it follows, with more after its
/// first value, or a failing one) is for the reading to decide and to word.
[[nodiscard]] bool ListingScansClean(const PaddedText& text);

/// A listing's entries as the scan read them, in the text's order, names
/// met twice included, with views into the text or into `Unescaped`.
struct ScannedListing {
  std::vector<ProxyMap::Entry> Entries;
  // Each entry's ProxyMap::HashOf its name, taken as the scan passed it.
  std::vector<std::size_t> Hashes;
  // The names written with escapes, unescaped: one store per piece read,
  // each keeping its strings where they are.
  std::deque<std::deque<std::string>> Unescaped;
};

/// The entries of `text` read by the same scan as ListingScansClean, the
/// same records the listing's reading gives; nothing when the scan is not
/// sure, and then the reading decides.
[[nodiscard]] std::optional<ScannedListing> ScanListing(const PaddedText& text);

namespace internal {

/// DecodeProxies by the listing's reading alone, the scan left out: what
/// the scan's entries are held to.
[[nodiscard]] util::Result<Proxies> DecodeProxiesByReading(const PaddedText& text);

}  // namespace internal

}  // namespace model
