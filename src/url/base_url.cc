#include "url/base_url.h"

#include <algorithm>

#include <utf8.h>

#include "url/url.h"

namespace url {
namespace {

// The blanks of the base URL shape. The vertical tab is not one of them,
// nor is any space outside ASCII.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool MatchesBaseUrl(std::string_view normalised) {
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
  if (rest.size() < 2 || !IsWordChar(rest.back())) return false;
  return std::ranges::none_of(rest, IsBlank);
}

util::Result<BaseUrlShape> CheckBaseUrl(std::string_view text) {
  const Url parsed = TRY(Parse(text));
  return MatchesBaseUrl(String(parsed)) ? BaseUrlShape::Matches : BaseUrlShape::UnknownType;
}

}  // namespace url
