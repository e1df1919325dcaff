#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

/// U+FFFD, which stands for each byte of invalid UTF-8 and for a lone
/// surrogate escape.
inline constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";

/// The UTF-8 sequence at the start of a text, judged strictly: shortest
/// forms of scalar values only (no surrogates, nothing past U+10FFFF).
struct Utf8Sequence {
  char32_t Rune = 0;
  std::size_t Size = 0;       // 0: no well-formed sequence starts here
  std::size_t IllFormed = 0;  // with Size 0: the maximal ill-formed prefix, at least 1
};

/// Decodes the sequence at the start of `text`, which must not be empty.
Utf8Sequence DecodeUtf8(std::string_view text);

/// Appends `text` to `out` with each byte that starts no well-formed
/// sequence replaced by U+FFFD, byte by byte as the daemon reads it.
/// Whether any was.
bool AppendMendedUtf8(std::string_view text, std::string& out);

}  // namespace util
