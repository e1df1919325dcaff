#include "util/json_string.h"

#include <simdjson.h>
#include <utf8cpp/utf8.h>

#include "util/ascii.h"

namespace util {
namespace {

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHexDigitsLower[(code >> 12) & 0xf];
  out += kHexDigitsLower[(code >> 8) & 0xf];
  out += kHexDigitsLower[(code >> 4) & 0xf];
  out += kHexDigitsLower[code & 0xf];
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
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
          if (c < 0x20) AppendUnicodeEscape(out, c);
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
    if (code == 0x2028 || code == 0x2029) AppendUnicodeEscape(out, code);
    else out.append(start, it);
  }
  out += '"';
}

std::string QuoteJson(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

Result<std::string> UnquoteJson(std::string_view literal) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(literal);
  auto doc = parser.parse(padded);
  if (doc.error()) return Fail(simdjson::error_message(doc.error()));
  std::string_view value;
  if (auto err = doc.get_string().get(value)) return Fail(simdjson::error_message(err));
  return std::string(value);
}

}  // namespace util
