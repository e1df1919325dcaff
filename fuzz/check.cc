/*
 * Answers UTF-8 questions with one decoder, which gives the length of the sequence at the front of
 * a text, or 0. Validation and repair walk a text with it, dropping at least one byte per step so
 * that they end, and the terminal test validates before it looks at single bytes.
 */
#include "fuzz/check.h"

#include <cstdint>

namespace fuzz {

std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as well, to \x5c, so a backslash in the result can only begin an
    // escape.
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

std::unexpected<util::Error> Violation(std::string_view what, std::string_view subject) {
  return util::Fail(std::string(what) + ": \"" + Escaped(subject) + "\"");
}

std::size_t Utf8SequenceAt(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint32_t code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;  // a continuation byte, an overlong two-byte lead, or past U+10FFFF
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xc0) != 0x80) return 0;
    code = code << 6 | (b & 0x3f);
  }
  static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms: E0 80 80 carries the code 0 in three bytes, below the 0x800 where that
  // length begins.
  if (code < kShortest[length]) return 0;
  if (code >= 0xd800 && code <= 0xdfff) return 0;
  // The lead F4 alone does not keep within the limit: F4 90 80 80 decodes to 0x110000.
  if (code > 0x10ffff) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceAt(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t length = Utf8SequenceAt(text);
    if (length == 0) {
      out += "\xef\xbf\xbd";
      // Only one byte is given up, so E2 82 before an "A" becomes two U+FFFD and the "A" survives.
      length = 1;
    } else {
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return out;
}

bool IsTerminalSafe(std::string_view text) {
  if (!IsValidUtf8(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return false;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
  }
  return true;
}

}  // namespace fuzz
