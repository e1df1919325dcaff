#include "model/reader.h"

#include <optional>

namespace model {
namespace {

namespace dom = simdjson::dom;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Index of the quote closing the string opened at `open`, or npos.
std::size_t StringEnd(std::string_view json, std::size_t open) {
  for (std::size_t i = open + 1; i < json.size(); ++i) {
    if (json[i] == '\\') ++i;
    else if (json[i] == '"') return i;
  }
  return std::string_view::npos;
}

util::Error ReaderError(simdjson::error_code error) {
  return util::Error{std::string("json: ") + simdjson::error_message(error)};
}

// simdjson refuses numbers that JSON allows but no 64-bit integer or double
// holds (1e400, 2^64). No field takes such a number, yet a key that matches
// no field may hold one and must be skipped. `text` with each of them
// replaced by 0.5, which every field refuses like the original, or nothing
// when there is none.
std::optional<std::string> WithHugeNumbersReplaced(std::string_view text) {
  dom::parser alone;
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = StringEnd(text, i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (c != '-' && !IsDigit(c)) continue;
    std::size_t end = i;
    while (end < text.size() && (IsDigit(text[end]) || IsOneOf(text[end], "+-.eE"))) ++end;
    const std::string_view token = text.substr(i, end - i);
    // Up to 18 digits without an exponent, any number fits.
    const bool may_be_huge = token.size() > 18 || token.find_first_of("eE") != std::string_view::npos;
    if (may_be_huge && IsJsonNumber(token) && alone.parse(simdjson::padded_string(token)).error()) {
      out.append(text.substr(copied, i - copied));
      out += "0.5";
      copied = end;
      replaced = true;
    }
    i = end - 1;
  }
  if (!replaced) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

std::string Describe(dom::element value) {
  switch (value.type()) {
    case dom::element_type::ARRAY: return "an array";
    case dom::element_type::OBJECT: return "an object";
    case dom::element_type::INT64: return "the number " + std::to_string(value.get_int64().value_unsafe());
    case dom::element_type::UINT64: return "the number " + std::to_string(value.get_uint64().value_unsafe());
    // Also a number too long for 64 bits, which reaches here as 0.5.
    case dom::element_type::DOUBLE: return "a number with a fraction, an exponent or too many digits";
    case dom::element_type::STRING: return "a string";
    case dom::element_type::BOOL: return "a boolean";
    case dom::element_type::NULL_VALUE: return "null";
  }
  return "a value";
}

// The parser of this thread, and whether a Document holds it.
struct ThreadParser {
  dom::parser parser;
  bool taken = false;
};

thread_local ThreadParser thread_parser;

}  // namespace

Document::Document() {
  if (thread_parser.taken) {
    own_parser_ = std::make_unique<dom::parser>();
    parser_ = own_parser_.get();
  } else {
    thread_parser.taken = true;
    parser_ = &thread_parser.parser;
  }
}

Document::~Document() {
  if (own_parser_) return;
  thread_parser.taken = false;
  // Keeping the buffers spares the next small answer (a configuration, a
  // probe's outcome, a stream line) its page faults. A big listing's are
  // given back at once: they are several times its size, and the screen
  // that asked for it builds its rows next.
  constexpr std::size_t kKeptCapacity = 1 << 20;
  if (thread_parser.parser.capacity() > kKeptCapacity) thread_parser.parser = dom::parser();
}

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

void PrepareDecoding() {
  // A first parse makes the parser choose its kernel, which builds every
  // kernel it knows of.
  dom::parser parser;
  (void)parser.parse(simdjson::padded_string(std::string_view("0")));
}

util::Status Document::Parse(std::string_view json, std::size_t spare) {
  text_ = json;
  spare_ = spare;
  simdjson::error_code error = ParseText();
  if (error) {
    // The common reason: more follows the first value (a stream's next line).
    const std::size_t end = FirstValueEnd(json);
    if (end != std::string_view::npos && end < json.size()) {
      text_ = json.substr(0, end);
      spare_ = spare + (json.size() - end);
      error = ParseText();
    }
  }
  if (error == simdjson::NUMBER_ERROR) {
    if (auto replaced = WithHugeNumbersReplaced(text_)) {
      rewritten_ = std::move(*replaced);
      text_ = rewritten_;
      spare_ = 0;
      error = ParseText();
    }
  }
  if (error) return std::unexpected(ReaderError(error));
  return {};
}

// Without room to read past the end, simdjson copies the text into a padded
// buffer of the parser's, kept for the next call.
simdjson::error_code Document::ParseText() {
  const bool copy = spare_ < kJsonPadding;
  return parser_->parse(text_.data(), text_.size(), copy).get(root_);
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

bool LongKeyIs(std::string_view key, std::string_view field) {
  // Letter case by Unicode's simple folding, under which two non-ASCII
  // letters fold onto ASCII ones: the Kelvin sign onto k, the long s onto s.
  static constexpr std::string_view kKelvin = "\xe2\x84\xaa", kLongS = "\xc5\xbf";
  std::size_t k = 0;
  for (const char want : field) {
    if (k == key.size()) return false;
    const char c = key[k];
    if (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' == want : c == want) {
      ++k;
    } else if (want == 'k' && key.substr(k, kKelvin.size()) == kKelvin) {
      k += kKelvin.size();
    } else if (want == 's' && key.substr(k, kLongS.size()) == kLongS) {
      k += kLongS.size();
    } else {
      return false;
    }
  }
  return k == key.size();
}

util::Error TypeError(dom::element value, std::string_view field, std::string_view want) {
  std::string message = "json: ";
  message.append(field).append(" takes ").append(want).append(", not ").append(Describe(value));
  return util::Error{std::move(message)};
}

util::Status ReadBool(dom::element value, bool& out, std::string_view field) {
  if (value.is_null()) return {};
  if (value.get(out) != simdjson::SUCCESS) return std::unexpected(TypeError(value, field, "a boolean"));
  return {};
}

util::Status ReadInt32(dom::element value, std::int32_t& out, std::string_view field) {
  if (value.is_null()) return {};
  std::int64_t number = 0;
  if (value.type() != dom::element_type::INT64 || value.get(number) != simdjson::SUCCESS ||
      number < INT32_MIN || number > INT32_MAX) {
    return std::unexpected(TypeError(value, field, "a 32-bit integer"));
  }
  out = static_cast<std::int32_t>(number);
  return {};
}

util::Status ReadUint64(dom::element value, std::uint64_t& out, std::string_view field) {
  if (value.is_null()) return {};
  // simdjson keeps a non-negative integer as INT64 unless it needs the 64th
  // bit; both are counts here.
  const auto type = value.type();
  if ((type != dom::element_type::INT64 && type != dom::element_type::UINT64) ||
      value.get(out) != simdjson::SUCCESS) {
    return std::unexpected(TypeError(value, field, "an unsigned 64-bit integer"));
  }
  return {};
}

util::Status ReadText(dom::element value, std::string& out, std::string_view field) {
  if (value.is_null()) return {};
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) return std::unexpected(TypeError(value, field, "a string"));
  out.assign(text);
  return {};
}

}  // namespace model
