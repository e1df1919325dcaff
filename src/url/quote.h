#pragma once

#include <string>
#include <string_view>

namespace url {

/// `text` as a double-quoted literal that is safe to show on a terminal:
/// printable UTF-8 stays as it is; quotes, backslashes, controls and
/// invisible characters become \" \\ \n \t \x1b \u200b \U000e0001 escapes,
/// and each byte of invalid UTF-8 becomes \xNN.
[[nodiscard]] std::string Quote(std::string_view text);

/// Whether `c` is a letter, mark, number, punctuation, symbol or the ASCII
/// space, i.e. shown by Quote as it is.
[[nodiscard]] bool IsPrintable(char32_t c);

}  // namespace url
