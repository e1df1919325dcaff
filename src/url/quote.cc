/*
 * Turns text into a double-quoted literal in one pass: a valid character is copied or escaped by
 * its code point, a byte that does not decode is escaped by its value.
 */
#include "url/quote.h"

#include <cstddef>

#include "util/ascii.h"
#include "util/utf8.h"

namespace url {

namespace {

// Writes the highest digit first: 0x1b in two digits uses shifts 4 and 0, giving "1" then "b". A
// value needing more digits would lose its high ones.
void AppendHex(std::string& out, const char* prefix, char32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += util::kHexDigitsLower[(value >> shift) & 0xF];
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
    const util::Utf8Sequence d = util::DecodeUtf8(text.substr(i));
    // Just one byte is consumed on failure, so decoding resumes at the next: e2 82 "z" gives two
    // escapes, then a plain z.
    if (d.Size == 0) {
      AppendHex(out, "\\x", byte, 2);
      ++i;
      continue;
    }
    // Tested before IsPrintable, which accepts both as punctuation and would leave them bare
    // inside the literal.
    if (d.Rune == '"' || d.Rune == '\\') {
      out += '\\';
      out += static_cast<char>(d.Rune);
    } else if (IsPrintable(d.Rune)) {
      out.append(text.substr(i, d.Size));
    } else {
      AppendEscaped(out, d.Rune);
    }
    i += d.Size;
  }
  out += '"';
  return out;
}

}  // namespace url
