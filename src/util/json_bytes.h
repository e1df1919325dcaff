#pragma once

// Plain functions over the bytes of a JSON text, for what the parser does
// not tell: where a value ends, and whether a token is one of JSON's.

#include <cstddef>
#include <string_view>

namespace util {

/// Whether `c` is white space by JSON's grammar.
inline bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// `token` without the white space after it.
std::string_view DropTrailingJsonSpace(std::string_view token);

/// Index of the quote closing the string opened at `open`, or npos.
std::size_t StringEnd(std::string_view json, std::size_t open);

/// Where the first JSON value of `json` ends, or npos when the text ends
/// before it does. Does not check the value's syntax.
std::size_t FirstValueEnd(std::string_view json);

/// Whether `token` is a number by JSON's grammar.
bool IsJsonNumber(std::string_view token);

/// The inside of a string token, between its quotes.
inline std::string_view StringInside(std::string_view token) { return token.substr(1, token.size() - 2); }

}  // namespace util
