// A recursive descent over the bytes that gives up at the first one it is
// not sure of. The padding past the text is zeroed, and a zero byte is
// valid nowhere in JSON, so the scan reads on without watching for the end
// until the listing's object has closed.

#include "model/listing_scan.h"

#include <simdjson.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "model/letter_case.h"
#include "util/ascii.h"
#include "util/json_bytes.h"
#include "util/json_string.h"

namespace model {
namespace {

// Deeper texts are left to the reading, whose own limit lies far beyond.
constexpr int kMaxDepth = 64;

constexpr std::uint64_t kEach = 0x0101010101010101, kHigh = 0x8080808080808080;

// The high bit of each zero byte of `word`; exact for the lowest one, the
// only one the scan asks for (a borrow may mark bytes above it).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kEach) & ~word & kHigh; }

// The bytes that end a run of a string's plain characters: a quote, a
// backslash, or a control character, which JSON writes only as an escape.
constexpr std::uint64_t StringStops(std::uint64_t word) {
  return ZeroBytes(word ^ (kEach * '"')) | ZeroBytes(word ^ (kEach * '\\')) | ((word - kEach * 0x20) & ~word & kHigh);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return util::HexDigitValue(c) >= 0; }

class Scan {
 public:
  explicit Scan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool Listing() {
    SkipSpace();
    if (*at_ != '{') return false;  // null reads as an empty listing, but the daemon never sends it
    const bool read = Members([this](std::string_view key, bool escaped) {
      return KeyIs(Unescaped(key, escaped), "proxies") ? Entries() : Value(1);
    });
    if (!read) return false;
    SkipSpace();
    return at_ == end_;
  }

 private:
  const char* at_;
  const char* const end_;
  std::string unescaped_;

  void SkipSpace() {
    while (util::IsJsonSpace(*at_)) ++at_;
  }

  bool Take(char c) {
    if (*at_ != c) return false;
    ++at_;
    return true;
  }

  bool Word(std::string_view word) {
    if (std::memcmp(at_, word.data(), word.size()) != 0) return false;
    at_ += word.size();
    return true;
  }

  // The string that opens at the scan, passed: `inside` between its quotes,
  // escapes as written; `escaped` tells whether it holds any.
  bool String(std::string_view& inside, bool& escaped) {
    const char* const start = ++at_;
    escaped = false;
    for (;;) {
      std::uint64_t word;
      std::memcpy(&word, at_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      const std::uint64_t stops = StringStops(word);
      if (stops == 0) {
        at_ += sizeof word;
        continue;
      }
      at_ += std::countr_zero(stops) / 8;
      if (*at_ == '"') break;
      if (*at_ != '\\' || !Escape()) return false;
      escaped = true;
    }
    inside = std::string_view(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return true;
  }

  bool String() {
    std::string_view inside;
    bool escaped;
    return String(inside, escaped);
  }

  // The escape at the scan, passed; the forms util::EscapesAreValid allows.
  bool Escape() {
    switch (at_[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        at_ += 2;
        return true;
      case 'u':
        if (!IsHexDigit(at_[2]) || !IsHexDigit(at_[3]) || !IsHexDigit(at_[4]) || !IsHexDigit(at_[5])) return false;
        at_ += 6;
        return true;
      default: return false;
    }
  }

  // A key as the listing's fields match it: unescaped when written so.
  std::string_view Unescaped(std::string_view key, bool escaped) {
    if (!escaped) return key;
    unescaped_.clear();
    // The escapes were checked as the key was passed.
    (void)util::AppendUnescaped(key, unescaped_);
    return unescaped_;
  }

  bool Digits() {
    const char* const start = at_;
    while (IsDigit(*at_)) ++at_;
    return at_ != start;
  }

  bool Number() {
    (void)Take('-');
    if (!Take('0') && !Digits()) return false;
    if (Take('.') && !Digits()) return false;
    if (*at_ == 'e' || *at_ == 'E') {
      ++at_;
      if (*at_ == '+' || *at_ == '-') ++at_;
      if (!Digits()) return false;
    }
    return true;
  }

  // The members of the object that opens at the scan, each value through
  // `visit(key, escaped)` with the scan at its first byte.
  template <class Visit>
  bool Members(Visit&& visit) {
    ++at_;
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      std::string_view key;
      bool escaped;
      if (*at_ != '"' || !String(key, escaped)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      if (!visit(key, escaped)) return false;
      SkipSpace();
      if (!Take(',')) return Take('}');
      SkipSpace();
    }
  }

  // The elements of the array that opens at the scan, each through `visit()`.
  template <class Visit>
  bool Elements(Visit&& visit) {
    ++at_;
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      if (!visit()) return false;
      SkipSpace();
      if (!Take(',')) return Take(']');
      SkipSpace();
    }
  }

  // Any value, as a skipped one is checked.
  bool Value(int depth) {
    switch (*at_) {
      case '"': return String();
      case '{':
        return depth < kMaxDepth && Members([this, depth](std::string_view, bool) { return Value(depth + 1); });
      case '[': return depth < kMaxDepth && Elements([this, depth] { return Value(depth + 1); });
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  bool NameOrNull() { return *at_ == '"' ? String() : Word("null"); }

  bool Names() {
    if (*at_ != '[') return Word("null");
    return Elements([this] { return NameOrNull(); });
  }

  bool Entry() {
    if (*at_ != '{') return Word("null");
    return Members([this](std::string_view key, bool escaped) {
      const std::string_view field = Unescaped(key, escaped);
      if (KeyIs(field, "all")) return Names();
      if (KeyIs(field, "now")) return NameOrNull();
      return Value(3);  // "type" too: any token is a kind, if perhaps no known one
    });
  }

  bool Entries() {
    if (*at_ != '{') return Word("null");
    return Members([this](std::string_view, bool) { return Entry(); });
  }
};

}  // namespace

bool ListingScansClean(const PaddedText& text) {
  const std::string_view bytes = text.View();
  // Only in strings may bytes beyond ASCII stand, which the scan takes as
  // they come.
  if (!simdjson::validate_utf8(bytes.data(), bytes.size())) return false;
  return Scan(bytes).Listing();
}

}  // namespace model
