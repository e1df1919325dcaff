/*
 * Converts between plain text and JSON string literals. Encoding is one pass in AppendJson, which
 * both public append functions share and which differs only in how much it escapes. Decoding in
 * UnquoteJson first finds the token's bounds, then refuses raw control characters, resolves the
 * escapes and finally mends invalid UTF-8. The order matters, since AppendUnescaped copies
 * unescaped bytes without judging them. When a check fails, the literal is parsed again by
 * simdjson, just to obtain an error message.
 */
#include "util/json_string.h"

#include <simdjson.h>
#include <utf8cpp/utf8.h>

#include <iterator>

#include "util/ascii.h"
#include "util/json_bytes.h"
#include "util/terminal_text.h"
#include "util/utf8.h"

namespace util {
namespace {

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHexDigitsLower[(code >> 12) & 0xf];
  out += kHexDigitsLower[(code >> 8) & 0xf];
  out += kHexDigitsLower[(code >> 4) & 0xf];
  out += kHexDigitsLower[code & 0xf];
}

// The four hexadecimal digits at `at` as a code unit, or -1.
long HexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(long unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool IsLowSurrogate(long unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Whether a string's inside holds a control character, which JSON has
// written only as an escape.
bool HasRawControl(std::string_view inside) {
  for (const char c : inside) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// The JSON reader's own words for a literal that is not one JSON string.
Error Refusal(std::string_view literal) {
  simdjson::dom::parser parser;
  // simdjson reads past the end of its input, hence the padded copy.
  const simdjson::padded_string padded(literal);
  auto doc = parser.parse(padded);
  if (doc.error()) return Error{simdjson::error_message(doc.error())};
  std::string_view value;
  if (auto err = doc.get_string().get(value)) return Error{simdjson::error_message(err)};
  // Reached when simdjson itself accepts the literal as a string, so the refusal still carries a
  // message.
  return Error{simdjson::error_message(simdjson::STRING_ERROR)};
}

// `shown`: the characters a terminal acts on escaped as well.
void AppendJson(std::string& out, std::string_view text, bool shown) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  auto it = text.begin();
  const auto end = text.end();
  while (it != end) {
    const auto c = static_cast<unsigned char>(*it);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&': AppendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20 || (shown && c == 0x7f)) AppendUnicodeEscape(out, c);
          else out += static_cast<char>(c);
      }
      ++it;
      continue;
    }
    auto start = it;
    utf8::uint32_t code = 0;
    if (utf8::internal::validate_next(it, end, code) != utf8::internal::UTF8_OK) {
      out += "\\ufffd";  // one escape per offending byte
      it = start + 1;
      continue;
    }
    if (code == 0x2028 || code == 0x2029 || (shown && IsHiddenControl(code))) AppendUnicodeEscape(out, code);
    else out.append(start, it);
  }
  out += '"';
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) { AppendJson(out, text, false); }

void AppendShownJsonString(std::string& out, std::string_view text) { AppendJson(out, text, true); }

std::string QuoteJson(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

Result<std::string> UnquoteJson(std::string_view literal) {
  std::size_t open = 0;
  while (open < literal.size() && IsJsonSpace(literal[open])) ++open;
  const std::string_view token = DropTrailingJsonSpace(literal.substr(open));
  // The closing quote must be the token's last byte. In "a" "b" the first string closes at index 2
  // while the last index is 6, so it is refused. A lone quote has no closing one and fails too,
  // which leaves StringInside at least two bytes.
  if (token.empty() || token[0] != '"' || StringEnd(token, 0) != token.size() - 1) {
    return std::unexpected(Refusal(literal));
  }
  const std::string_view inside = StringInside(token);
  std::string value;
  if (HasRawControl(inside) || !AppendUnescaped(inside, value)) return std::unexpected(Refusal(literal));
  std::string valid;
  // Escapes decode to whole characters, so only bytes that stood raw in the literal can need
  // mending.
  AppendMendedUtf8(value, valid);
  return valid;
}

// On false, `out` keeps what was decoded before the bad escape, so the caller has to discard it.
bool AppendUnescaped(std::string_view inside, std::string& out) {
  out.reserve(out.size() + inside.size());
  std::size_t i = 0;
  while (i < inside.size()) {
    const std::size_t slash = inside.find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(inside.substr(i));
      return true;
    }
    out.append(inside.substr(i, slash - i));
    if (slash + 1 == inside.size()) return false;
    const char escaped = inside[slash + 1];
    i = slash + 2;
    switch (escaped) {
      case '"': case '\\': case '/': out += escaped; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: return false;
    }
    const long unit = HexUnit(inside, i);
    if (unit < 0) return false;
    i += 4;
    if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) {
      utf8::unchecked::append(static_cast<utf8::uint32_t>(unit), std::back_inserter(out));
      continue;
    }
    // A surrogate counts only as the first half of a pair; anything else
    // reads as U+FFFD, and what follows it is read on its own.
    if (IsHighSurrogate(unit) && inside.substr(i, 2) == "\\u") {
      const long low = HexUnit(inside, i + 2);
      // A malformed second escape gives -1, which is no low surrogate; the next turn of the loop
      // then meets that escape and returns false.
      if (IsLowSurrogate(low)) {
        const long rune = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        utf8::unchecked::append(static_cast<utf8::uint32_t>(rune), std::back_inserter(out));
        i += 6;
        continue;
      }
    }
    out.append(kReplacementUtf8);
  }
  return true;
}

// Accepts the same escapes as AppendUnescaped, without building the value; a lone surrogate
// passes, as it does there.
bool EscapesAreValid(std::string_view inside) {
  for (std::size_t i = inside.find('\\'); i != std::string_view::npos; i = inside.find('\\', i)) {
    if (i + 1 == inside.size()) return false;
    const char escaped = inside[i + 1];
    if (escaped == 'u') {
      if (HexUnit(inside, i + 2) < 0) return false;
      i += 6;
    } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
      // Stepping over both characters keeps the second backslash of an escaped pair from being
      // taken as the start of another escape.
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace util
