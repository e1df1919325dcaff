#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

/// Appends `text` as a JSON string literal, quotes included. Besides what
/// JSON requires it escapes <, > and & (\u003c, \u003e, \u0026) and the
/// separators U+2028 and U+2029; each byte of invalid UTF-8 becomes \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

/// `AppendJsonString` into a fresh string.
[[nodiscard]] std::string QuoteJson(std::string_view text);

/// Decodes one JSON string literal (the whole input, surrounding white space
/// allowed). Anything else fails with the JSON reader's message.
[[nodiscard]] Result<std::string> UnquoteJson(std::string_view literal);

}  // namespace util
