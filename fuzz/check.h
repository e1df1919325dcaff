#pragma once

// What the fuzz targets share: failures that show the offending text, and
// the UTF-8 facts the checks rest on, written independently of the code
// under test.

#include <string>
#include <string_view>

#include "util/error.h"

namespace fuzz {

/// A failed property: `what`, then `subject` with every byte outside
/// printable ASCII written as \xNN, so the report itself is plain text.
[[nodiscard]] std::unexpected<util::Error> Violation(std::string_view what, std::string_view subject);

/// `text` as above: printable ASCII as is, other bytes as \xNN.
std::string Escaped(std::string_view text);

/// Length of the well-formed UTF-8 sequence at the start of `text`
/// (shortest form, no surrogates, at most U+10FFFF), or 0 when none starts
/// there.
std::size_t Utf8SequenceAt(std::string_view text);

bool IsValidUtf8(std::string_view text);

/// `text` with every byte that starts no well-formed sequence replaced by
/// U+FFFD, one per byte.
std::string RepairUtf8(std::string_view text);

/// Whether `text` is safe to write on a terminal: well-formed UTF-8 with no
/// C0 or C1 control character and no DEL. Line feeds count as controls too.
bool IsTerminalSafe(std::string_view text);

}  // namespace fuzz
