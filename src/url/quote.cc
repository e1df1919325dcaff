#include "url/quote.h"

#include <cstddef>

namespace url {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

/// One decoded UTF-8 sequence; `size` 0 marks a byte that starts none.
struct Decoded {
  char32_t rune = 0;
  std::size_t size = 0;
};

// Accepts only shortest forms of scalar values: no surrogates, nothing
// above U+10FFFF.
Decoded DecodeRune(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (s.size() < size || byte(1) < low || byte(1) > high) return {};
  char32_t rune = lead & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return {};
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  return {rune, size};
}

void AppendHex(std::string& out, const char* prefix, char32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kLowerHex[(value >> shift) & 0xF];
}

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  if (c < 0x20 || c == 0x7F) {
    AppendHex(out, "\\x", c, 2);
  } else if (c < 0x10000) {
    AppendHex(out, "\\u", c, 4);
  } else {
    AppendHex(out, "\\U", c, 8);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    Decoded d{byte, 1};
    if (byte >= 0x80) {
      d = DecodeRune(text.substr(i));
      if (d.size == 0) {
        AppendHex(out, "\\x", byte, 2);
        ++i;
        continue;
      }
    }
    if (d.rune == '"' || d.rune == '\\') {
      out += '\\';
      out += static_cast<char>(d.rune);
    } else if (IsPrintable(d.rune)) {
      out.append(text.substr(i, d.size));
    } else {
      AppendEscaped(out, d.rune);
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace url
