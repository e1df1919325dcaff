#include "step/url_validator.h"

#include <algorithm>

#include <utf8.h>

#include "url/url.h"

namespace step {
namespace {

constexpr std::string_view kUnknownUrlType = "Unknown url type.";

// The blanks of the base URL shape. The vertical tab is not one of them,
// nor is any space outside ASCII.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool matchesBaseUrl(std::string_view normalised) {
  std::string_view rest;
  if (normalised.starts_with("https://")) {
    rest = normalised.substr(8);
  } else if (normalised.starts_with("http://")) {
    rest = normalised.substr(7);
  } else {
    return false;
  }
  // Bytes that are no UTF-8 are no characters at all, so they match nothing.
  if (!utf8::is_valid(rest.begin(), rest.end())) return false;
  // Blanks are ASCII and never part of a longer UTF-8 sequence, so looking
  // at bytes is enough; so is the size, as the last byte is a whole
  // character and at least one more byte means at least one more character.
  if (rest.size() < 2 || !isWordChar(rest.back())) return false;
  return std::ranges::none_of(rest, isBlank);
}

util::Status ValidateUrl(const std::string& text) {
  auto parsed = url::Parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!matchesBaseUrl(url::String(*parsed))) return util::Fail(std::string(kUnknownUrlType));
  return {};
}

}  // namespace step
