#pragma once

// Small ASCII helpers for protocol text (schemes, header names, hex escapes),
// where letter case and digits follow ASCII alone, whatever the locale.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// How many bytes `text` starts with that are printable ASCII (0x20 to
/// 0x7e). Text from the daemon is mostly that, so it is taken eight bytes
/// at a time first.
[[nodiscard]] inline std::size_t PrintableAsciiPrefix(std::string_view text) {
  // Each of eight bytes is printable when none is below 0x20 and none,
  // plus one, reaches 0x80.
  constexpr std::uint64_t kEach = 0x0101010101010101, kHigh = 0x8080808080808080;
  std::size_t run = 0;
  for (std::uint64_t bytes; text.size() - run >= sizeof bytes; run += sizeof bytes) {
    std::memcpy(&bytes, text.data() + run, sizeof bytes);
    const std::uint64_t below_space = (bytes - 0x20 * kEach) & ~bytes;
    const std::uint64_t from_del = (bytes + kEach) | bytes;
    if (((below_space | from_del) & kHigh) != 0) break;
  }
  while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7f) ++run;
  return run;
}

}  // namespace util
