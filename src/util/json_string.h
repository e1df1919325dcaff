#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

/// Appends `text` as a JSON string literal, quotes included. Besides what
/// JSON requires it escapes <, > and & (\u003c, \u003e, \u0026) and the
/// separators U+2028 and U+2029; each byte of invalid UTF-8 becomes \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

/// Appends `text` as AppendJsonString does, and also escapes the other
/// characters that the terminal-safe filter hides (util/terminal_text.h):
/// DEL, the C1 controls U+0080 to U+009F and the bidirectional controls
/// and marks. For a document a person may read on a terminal or in a viewer,
/// which would act on them raw; the value read back is the same.
void AppendShownJsonString(std::string& out, std::string_view text);

/// `AppendJsonString` into a fresh string.
[[nodiscard]] std::string QuoteJson(std::string_view text);

/// Decodes one JSON string literal (the whole input, surrounding white space
/// allowed), as AppendUnescaped does, each byte of invalid UTF-8 reading as
/// U+FFFD. Anything else fails with the JSON reader's message.
[[nodiscard]] Result<std::string> UnquoteJson(std::string_view literal);

/// Appends the value of a string's inside (between its quotes, escapes as
/// written) to `out`; false on a bad escape. A surrogate escape that is not
/// the first half of a pair reads as U+FFFD. Other bytes go over as they are.
[[nodiscard]] bool AppendUnescaped(std::string_view inside, std::string& out);

/// Whether every escape of a string's inside is well formed.
[[nodiscard]] bool EscapesAreValid(std::string_view inside);

}  // namespace util
