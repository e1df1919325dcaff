/*
 * Takes request targets apart into path segments and query values. SplitTarget cuts at the first
 * question mark; DecodePath and QueryParam then split the raw parts on their separators and decode
 * each piece afterwards. That order matters, because a decoded slash, ampersand or equals sign is
 * data and must not separate anything. Both decode through Unescape and differ in whether a plus
 * means a space.
 */
#include "path.h"

namespace standin {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Unescape takes -1 as a malformed escape.
  return -1;
}

std::optional<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must be there: for "%2" i + 2 equals the size 2 and fails, while "%20" has
      // size 3 and passes.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Target SplitTarget(std::string_view target) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {std::string(target), ""};
  return {std::string(target.substr(0, q)), std::string(target.substr(q + 1))};
}

std::optional<std::string> DecodeSegment(std::string_view segment) {
  return Unescape(segment, /*plus_is_space=*/false);
}

std::optional<std::vector<std::string>> DecodePath(std::string_view raw_path) {
  std::vector<std::string> segments;
  // Only one slash is dropped, so "//a" gives an empty segment and then "a", and "a/" ends with an
  // empty segment.
  if (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
  if (raw_path.empty()) return segments;
  for (;;) {
    std::size_t slash = raw_path.find('/');
    auto decoded = DecodeSegment(raw_path.substr(0, slash));
    if (!decoded) return std::nullopt;
    segments.push_back(std::move(*decoded));
    if (slash == std::string_view::npos) break;
    raw_path.remove_prefix(slash + 1);
  }
  return segments;
}

std::optional<std::string> QueryParam(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), true);
    // The first match wins. A name with a malformed escape is passed over, but a malformed value
    // under the wanted name gives nothing, just like an absent parameter.
    if (key && *key == name) {
      if (eq == std::string_view::npos) return std::string();
      return Unescape(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace standin
