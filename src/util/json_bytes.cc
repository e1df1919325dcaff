/*
 * Scans JSON text byte by byte to find where strings and values end and to match the number
 * grammar, without building anything. The value scan leans on the string scan, so that brackets
 * and quotes inside strings do not count.
 */
#include "util/json_bytes.h"

namespace util {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

}  // namespace

std::string_view DropTrailingJsonSpace(std::string_view token) {
  std::size_t end = token.size();
  while (end > 0 && IsJsonSpace(token[end - 1])) --end;
  return token.substr(0, end);
}

std::size_t StringEnd(std::string_view json, std::size_t open) {
  for (std::size_t i = open + 1; i < json.size(); ++i) {
    // Steps over the escaped byte, so in `"a\"b"` the quote at index 3 is passed and 5 is
    // returned.
    if (json[i] == '\\') ++i;
    else if (json[i] == '"') return i;
  }
  return std::string_view::npos;
}

std::size_t FirstValueEnd(std::string_view json) {
  constexpr auto npos = std::string_view::npos;
  std::size_t i = 0;
  while (i < json.size() && IsJsonSpace(json[i])) ++i;
  if (i == json.size()) return npos;
  if (json[i] == '"') {
    const std::size_t close = StringEnd(json, i);
    return close == npos ? npos : close + 1;
  }
  if (json[i] != '{' && json[i] != '[') {
    const std::size_t start = i;
    while (i < json.size() && !IsJsonSpace(json[i]) && !IsOneOf(json[i], ",:[]{}\"")) ++i;
    // Returning one past it keeps the result above the start, so a caller going on from there
    // always advances.
    return i == start ? i + 1 : i;  // a lone structural character is a value of its own (an error)
  }
  std::size_t depth = 0;
  for (; i < json.size(); ++i) {
    switch (json[i]) {
      case '"':
        i = StringEnd(json, i);
        if (i == npos) return npos;
        break;
      case '{': case '[': ++depth; break;
      case '}': case ']':
        // `depth` is at least 1 here, as the scan starts on an opening bracket. The two kinds are
        // not matched: `[}` ends at 2.
        if (--depth == 0) return i + 1;
        break;
      default: break;
    }
  }
  return npos;
}

bool IsJsonNumber(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && IsDigit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  // A leading zero stands alone: in `01` the `1` stays unread and the final length check refuses
  // the token.
  if (i < token.size() && token[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

}  // namespace util
