#pragma once

// Small ASCII helpers for protocol text (schemes, header names, hex escapes),
// where letter case and digits follow ASCII alone, whatever the locale.

#include <string>
#include <string_view>

namespace util {

inline constexpr char kHexDigitsLower[] = "0123456789abcdef";
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

/// `c` with A to Z sent to a to z; every other byte as it is.
[[nodiscard]] constexpr char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with A to Z sent to a to z.
[[nodiscard]] inline std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower;
}

/// Whether `a` and `b` are equal but for the case of ASCII letters.
[[nodiscard]] constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

/// The value of the hexadecimal digit `c` (either case), or -1.
[[nodiscard]] constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Appends "%XY", the upper-case hexadecimal escape of `byte` in a URL.
inline void AppendPercentEscape(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigitsUpper[byte >> 4];
  out += kHexDigitsUpper[byte & 0x0F];
}

}  // namespace util
