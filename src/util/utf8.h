#pragma once

#include <cstddef>
#include <string_view>

namespace util {

/// The UTF-8 sequence at the start of a text, judged strictly: shortest
/// forms of scalar values only (no surrogates, nothing past U+10FFFF).
struct Utf8Sequence {
  char32_t Rune = 0;
  std::size_t Size = 0;       // 0: no well-formed sequence starts here
  std::size_t IllFormed = 0;  // with Size 0: the maximal ill-formed prefix, at least 1
};

/// Decodes the sequence at the start of `text`, which must not be empty.
Utf8Sequence DecodeUtf8(std::string_view text);

}  // namespace util
