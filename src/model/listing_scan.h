#pragma once

// The connection check's quick pass over a proxies listing: one scan of the
// bytes, as strict as the reading of the listing, for the texts the daemon
// writes. Internal to the records.

#include "model/padded_text.h"

namespace model {

/// Whether `text` surely reads as a proxies listing: well-formed UTF-8, one
/// JSON object and nothing but white space after it, every value
/// well-formed (escapes included) and every field that the listing reads of
/// its kind. False says only that the scan is not sure: a text it leaves
/// (one to be mended, nested deeper than it follows, with more after its
/// first value, or a failing one) is for the reading to decide and to word.
[[nodiscard]] bool ListingScansClean(const PaddedText& text);

}  // namespace model
