#pragma once

// The two letter-case rules of the records: keys match their fields by
// Unicode's simple case folding, while the mode's value is compared in
// lower case by Unicode's simple mapping. Internal to the records.

#include <string>
#include <string_view>

#include "util/ascii.h"

namespace model {

/// KeyIs for a key longer than the field's, which may hold letters of more
/// than one byte.
bool LongKeyIs(std::string_view key, std::string_view field);

/// Whether a key written in an object matches a field's key: equal, or
/// equal but for letter case. `field` is in lower-case ASCII.
inline bool KeyIs(std::string_view key, std::string_view field) {
  // No room for a letter of more than one byte: plain ASCII folding.
  if (key.size() == field.size()) return util::EqualsIgnoringAsciiCase(key, field);
  if (key.size() < field.size() || field.empty()) return false;
  // A longer key matches only with a letter of more than one byte; its
  // first byte tells most keys apart.
  const auto first = static_cast<unsigned char>(key[0]), want = static_cast<unsigned char>(field[0]);
  if (first < 0x80 && util::ToLowerAscii(static_cast<char>(first)) != static_cast<char>(want)) return false;
  return LongKeyIs(key, field);
}

/// A field's key that no letter of more than one byte folds onto: it holds
/// neither k nor s, as is checked where it is written.
class PlainField {
 public:
  consteval PlainField(const char* text) : text_(text) {
    for (const char c : text_) {
      if (c == 'k' || c == 's') throw "a field with k or s is matched by KeyIs";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

/// KeyIs for a plain field, which only a key of its own length matches.
inline bool PlainKeyIs(std::string_view key, PlainField field) {
  return util::EqualsIgnoringAsciiCase(key, field.text());
}

/// The mode's value in lower case, to compare with the modes' names.
std::string ModeInLowerCase(std::string_view text);

}  // namespace model
