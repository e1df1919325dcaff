/*
 * Cuts a member's value out of JSON text exactly as written, by tracking quotes and brackets
 * instead of parsing. RawMember walks the members of the outermost object and steps over each
 * value with ValueLength. What it returns is a view into the caller's text, so that text must
 * outlive it.
 */
#include "json_span.h"

#include <string>

namespace standin {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

/// The length of the string literal at the start of `text`, quotes included.
std::optional<std::size_t> StringLength(std::string_view text) {
  // Starts past the opening quote, which callers have already checked.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // An escaped quote must not end the literal.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> ValueLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '"') return StringLength(text);
  if (text[0] != '{' && text[0] != '[') {
    std::size_t end = 0;
    // A bare value is not validated, only measured: "12,"  gives 2, and a leading comma gives 0,
    // which RawMember rejects.
    while (end < text.size() && !IsSpace(text[end]) && text[end] != ',' && text[end] != '}' &&
           text[end] != ']') {
      ++end;
    }
    return end;
  }
  std::string open;  // the brackets still to be closed, innermost last
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      auto len = StringLength(text.substr(i));
      if (!len) return std::nullopt;
      // Brackets inside strings must not count. In ["]"] the string at 1 has length 3, so i
      // becomes 3 and the loop moves on to the real bracket at 4.
      i += *len - 1;
    } else if (c == '{' || c == '[') {
      open.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back() != c) return std::nullopt;
      open.pop_back();
      if (open.empty()) return i + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> RawMember(std::string_view json, std::string_view key) {
  std::size_t at = SkipSpace(json, 0);
  if (at >= json.size() || json[at] != '{') return std::nullopt;
  at = SkipSpace(json, at + 1);
  while (at < json.size() && json[at] == '"') {
    auto key_len = StringLength(json.substr(at));
    if (!key_len) return std::nullopt;
    // Compared as written, with escapes left undecoded.
    std::string_view this_key = json.substr(at + 1, *key_len - 2);
    at = SkipSpace(json, at + *key_len);
    if (at >= json.size() || json[at] != ':') return std::nullopt;
    at = SkipSpace(json, at + 1);
    auto value_len = ValueLength(json.substr(at));
    if (!value_len || *value_len == 0) return std::nullopt;
    // The first of duplicate keys wins, and the text after it goes unchecked.
    if (this_key == key) return json.substr(at, *value_len);
    at = SkipSpace(json, at + *value_len);
    if (at < json.size() && json[at] == ',') at = SkipSpace(json, at + 1);
  }
  return std::nullopt;
}

}  // namespace standin
