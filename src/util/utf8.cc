#include "util/utf8.h"

#include <cstdint>

namespace util {

Utf8Sequence DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, 0};
  std::size_t length = 0;
  // The first continuation byte has a narrower range after some leads:
  // that is what rules out overlong forms, surrogates and code points past
  // U+10FFFF.
  std::uint8_t low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return {0, 0, 1};  // a stray continuation byte, C0, C1 or F5 to FF
  }
  char32_t rune = lead & (0x7f >> length);
  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    const bool fits = i == 1 ? (byte(i) >= low && byte(i) <= high) : (byte(i) & 0xc0) == 0x80;
    if (!fits) break;
    rune = (rune << 6) | (byte(i) & 0x3f);
  }
  if (i == length) return {rune, length, 0};
  return {0, 0, i};
}

}  // namespace util

namespace util {

bool AppendMendedUtf8(std::string_view text, std::string& out) {
  bool mended = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII go over whole.
    const std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    out.append(text.substr(start, i - start));
    if (i == text.size()) break;
    const Utf8Sequence sequence = DecodeUtf8(text.substr(i));
    if (sequence.Size == 0) {
      out.append(kReplacementUtf8);
      mended = true;
      ++i;
    } else {
      out.append(text.substr(i, sequence.Size));
      i += sequence.Size;
    }
  }
  return mended;
}

}  // namespace util
