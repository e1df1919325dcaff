#include "model/reader.h"

#include <malloc.h>

#include <charconv>

#include "util/utf8.h"

namespace model {
namespace {

namespace ondemand = simdjson::ondemand;
using simdjson::ondemand::json_type;

// As deep as the parser's own default: deeper texts fail rather than
// exhaust the stack of the checking walk.
constexpr std::size_t kMaxDepth = simdjson::DEFAULT_MAX_DEPTH;

// Buffers of the kept parser larger than this are given back after use.
constexpr std::size_t kKeptCapacity = 1 << 20;

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

std::string_view TrimJsonSpace(std::string_view token) {
  std::size_t end = token.size();
  while (end > 0 && IsJsonSpace(token[end - 1])) --end;
  return token.substr(0, end);
}

// Index of the quote closing the string opened at `open`, or npos.
std::size_t StringEnd(std::string_view json, std::size_t open) {
  for (std::size_t i = open + 1; i < json.size(); ++i) {
    if (json[i] == '\\') ++i;
    else if (json[i] == '"') return i;
  }
  return std::string_view::npos;
}

void AppendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xc0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xe0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  }
}

// The four hexadecimal digits at `at` as a code unit, or -1.
long HexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = util::HexDigitValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(long unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool IsLowSurrogate(long unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Whether every escape of a string's inside is well formed.
bool EscapesAreValid(std::string_view inside) {
  for (std::size_t i = inside.find('\\'); i != std::string_view::npos; i = inside.find('\\', i)) {
    if (i + 1 == inside.size()) return false;
    const char escaped = inside[i + 1];
    if (escaped == 'u') {
      if (HexUnit(inside, i + 2) < 0) return false;
      i += 6;
    } else if (IsOneOf(escaped, "\"\\/bfnrt")) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The integer a number token holds, when it holds one that 64 bits keep.
struct Integer {
  bool fits = false;
  bool negative = false;
  std::uint64_t magnitude = 0;
};

Integer IntegerOf(std::string_view token) {
  Integer n;
  if (token.find_first_of(".eE") != std::string_view::npos) return n;
  n.negative = !token.empty() && token[0] == '-';
  const char* first = token.data() + (n.negative ? 1 : 0);
  const char* last = token.data() + token.size();
  const auto [end, error] = std::from_chars(first, last, n.magnitude);
  n.fits = error == std::errc() && end == last &&
           (!n.negative || n.magnitude <= std::uint64_t{1} << 63);
  return n;
}

std::string Describe(JsonValue& value) {
  auto type = value.type();
  if (type.error()) return "a value";
  switch (type.value_unsafe()) {
    case json_type::array: return "an array";
    case json_type::object: return "an object";
    case json_type::string: return "a string";
    case json_type::boolean: return "a boolean";
    case json_type::null: return "null";
    case json_type::number: {
      const Integer n = IntegerOf(RawToken(value));
      if (!n.fits) return "a number with a fraction, an exponent or too many digits";
      if (!n.negative) return "the number " + std::to_string(n.magnitude);
      if (n.magnitude == std::uint64_t{1} << 63) return "the number -9223372036854775808";
      return "the number " + std::to_string(-static_cast<std::int64_t>(n.magnitude));
    }
  }
  return "a value";
}

// The failure of a scalar token that is not one of JSON's, or none.
util::Status CheckScalar(json_type type, std::string_view token) {
  switch (type) {
    case json_type::string:
      if (!EscapesAreValid(internal::StringInside(token))) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
      return {};
    case json_type::number:
      if (!IsJsonNumber(token)) return std::unexpected(ReaderError(simdjson::NUMBER_ERROR));
      return {};
    case json_type::boolean:
      if (token != "true" && token != "false") return std::unexpected(ReaderError(simdjson::T_ATOM_ERROR));
      return {};
    case json_type::null:
      if (token != "null") return std::unexpected(ReaderError(simdjson::N_ATOM_ERROR));
      return {};
    default: return {};
  }
}

util::Result<json_type> TypeOf(JsonValue& value) {
  json_type type;
  if (auto error = value.type().get(type)) return std::unexpected(ReaderError(error));
  return type;
}

util::Status SkipAt(JsonValue& value, std::size_t depth) {
  // A scalar's kind shows in its first byte; anything but a string, a
  // literal or an array or object checks as a number.
  const std::string_view token = RawToken(value);
  const char first = token.empty() ? '\0' : token[0];
  switch (first) {
    case '"': return CheckScalar(json_type::string, token);
    case 't': case 'f': return CheckScalar(json_type::boolean, token);
    case 'n': return CheckScalar(json_type::null, token);
    case '{': case '[': break;
    default: return CheckScalar(json_type::number, token);
  }
  if (depth >= kMaxDepth) return std::unexpected(ReaderError(simdjson::DEPTH_ERROR));
  if (first == '[') {
    ondemand::array array;
    if (auto error = value.get_array().get(array)) return std::unexpected(ReaderError(error));
    for (auto element : array) {
      JsonValue inner;
      if (auto error = std::move(element).get(inner)) return std::unexpected(ReaderError(error));
      if (util::Status status = SkipAt(inner, depth + 1); !status) return status;
    }
    return {};
  }
  ondemand::object object;
  if (auto error = value.get_object().get(object)) return std::unexpected(ReaderError(error));
  std::string scratch;
  for (auto member : object) {
    ondemand::field field;
    if (auto error = std::move(member).get(field)) return std::unexpected(ReaderError(error));
    if (auto key = internal::Key(field, scratch); !key) return std::unexpected(std::move(key.error()));
    if (util::Status status = SkipAt(field.value(), depth + 1); !status) return status;
  }
  return {};
}

// A number field's integer, or its failure.
util::Result<Integer> ReadInteger(JsonValue& value, std::string_view field, std::string_view want) {
  const std::string_view token = RawToken(value);
  if (!IsJsonNumber(token)) return std::unexpected(ReaderError(simdjson::NUMBER_ERROR));
  const Integer n = IntegerOf(token);
  if (!n.fits) return std::unexpected(TypeError(value, field, want));
  return n;
}

struct ThreadBuffers {
  ondemand::parser parser;
  std::string padded;
};

thread_local ThreadBuffers thread_buffers;

}  // namespace

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

void PrepareDecoding() {
  // The first reading chooses the kernel, which builds every kernel the
  // library knows of.
  ondemand::parser parser;
  const simdjson::padded_string text(std::string_view("[0]"));
  ondemand::document document;
  (void)parser.iterate(text).get(document);
}

util::Error ReaderError(simdjson::error_code error) {
  return util::Error{std::string("json: ") + simdjson::error_message(error)};
}

util::Error TypeError(JsonValue& value, std::string_view field, std::string_view want) {
  // A token that is no JSON value at all is a syntax error, not a type's.
  if (auto type = value.type(); !type.error()) {
    if (util::Status bad = CheckScalar(type.value_unsafe(), RawToken(value)); !bad) return bad.error();
  }
  std::string message = "json: ";
  message.append(field).append(" takes ").append(want).append(", not ").append(Describe(value));
  return util::Error{std::move(message)};
}

std::string_view RawToken(JsonValue& value) { return TrimJsonSpace(value.raw_json_token()); }

util::Status Skip(JsonValue& value) { return SkipAt(value, 0); }

util::Result<bool> IsNull(JsonValue& value) {
  auto type = TypeOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type != json_type::null) return false;
  if (util::Status status = CheckScalar(*type, RawToken(value)); !status) return std::unexpected(std::move(status.error()));
  return true;
}

util::Status ReadBool(JsonValue& value, bool& out, std::string_view field) {
  const std::string_view token = RawToken(value);
  if (token == "true" || token == "false") {
    out = token == "true";
    return {};
  }
  if (token == "null") return {};
  return std::unexpected(TypeError(value, field, "a boolean"));
}

// The integer `value` holds; nothing for null; a type error for a value
// that is neither a number nor null.
util::Result<std::optional<Integer>> IntegerOrNull(JsonValue& value, std::string_view field,
                                                   std::string_view want) {
  auto type = TypeOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type != json_type::number) {
    auto null = IsNull(value);
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return std::nullopt;
    return std::unexpected(TypeError(value, field, want));
  }
  auto n = ReadInteger(value, field, want);
  if (!n) return std::unexpected(std::move(n.error()));
  return *n;
}

util::Status ReadInt32(JsonValue& value, std::int32_t& out, std::string_view field) {
  constexpr std::string_view kWant = "a 32-bit integer";
  auto read = IntegerOrNull(value, field, kWant);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return {};
  const Integer* n = &**read;
  if (n->magnitude > (n->negative ? std::uint64_t{1} << 31 : INT32_MAX)) {
    return std::unexpected(TypeError(value, field, kWant));
  }
  out = static_cast<std::int32_t>(n->negative ? -static_cast<std::int64_t>(n->magnitude)
                                              : static_cast<std::int64_t>(n->magnitude));
  return {};
}

util::Status ReadUint64(JsonValue& value, std::uint64_t& out, std::string_view field) {
  constexpr std::string_view kWant = "an unsigned 64-bit integer";
  auto read = IntegerOrNull(value, field, kWant);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return {};
  const Integer* n = &**read;
  if (n->negative && n->magnitude != 0) return std::unexpected(TypeError(value, field, kWant));
  out = n->magnitude;
  return {};
}

util::Result<std::optional<std::string_view>> internal::StringOrNull(JsonValue& value,
                                                                     std::string_view field) {
  const std::string_view token = RawToken(value);
  if (!token.empty() && token[0] == '"') return internal::StringInside(token);
  auto null = IsNull(value);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::nullopt;
  return std::unexpected(TypeError(value, field, "a string"));
}

util::Status ReadText(JsonValue& value, std::string& out, std::string_view field) {
  auto inside = internal::StringOrNull(value, field);
  if (!inside) return std::unexpected(std::move(inside.error()));
  if (!*inside) return {};
  std::string text;
  if (!internal::Unescape(**inside, text)) {
    return std::unexpected(ReaderError(simdjson::STRING_ERROR));
  }
  out = std::move(text);
  return {};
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
    if (util::ToLowerAscii(key[k]) == want) {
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

namespace internal {

bool Unescape(std::string_view inside, std::string& out) {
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
      AppendUtf8(out, static_cast<char32_t>(unit));
      continue;
    }
    // A surrogate counts only as the first half of a pair; anything else
    // reads as U+FFFD, and what follows it is read on its own.
    if (IsHighSurrogate(unit) && inside.substr(i, 2) == "\\u") {
      const long low = HexUnit(inside, i + 2);
      if (IsLowSurrogate(low)) {
        AppendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
        i += 6;
        continue;
      }
    }
    out.append(kReplacement);
  }
  return true;
}

util::Result<std::string_view> Key(ondemand::field& field, std::string& scratch) {
  // The text was checked whole before the walk: the key's closing quote is
  // there, and a quote behind a backslash is no closing one.
  const char* const raw = reinterpret_cast<const char*>(field.key().raw());
  const char* close = raw;
  bool escaped = false;
  while (*close != '"') {
    if (*close == '\\') {
      escaped = true;
      ++close;
    }
    ++close;
  }
  const std::string_view inside(raw, static_cast<std::size_t>(close - raw));
  if (!escaped) return inside;
  scratch.clear();
  if (!Unescape(inside, scratch)) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
  return std::string_view(scratch);
}

ondemand::parser& ThreadParser() {
  // Once a big block has been freed the allocator would serve blocks of
  // that size from its heap rather than from mappings of their own, and
  // keep their pages when they are freed: a listing's buffers would stay
  // with the process after it. A fixed threshold keeps them mappings.
  static const bool fixed = mallopt(M_MMAP_THRESHOLD, 256 << 10) == 1;
  (void)fixed;
  return thread_buffers.parser;
}

std::string_view PaddedCopy(std::string_view text) {
  std::string& padded = thread_buffers.padded;
  padded.assign(text);
  padded.append(kJsonPadding, ' ');
  return std::string_view(padded.data(), text.size());
}

void TrimThreadParser() {
  // Keeping the buffers spares the next small answer (a configuration, a
  // probe's outcome, a stream line) its page faults. A big listing's are
  // given back at once.
  if (thread_buffers.parser.capacity() > kKeptCapacity) thread_buffers.parser = ondemand::parser();
  if (thread_buffers.padded.capacity() > kKeptCapacity) std::string().swap(thread_buffers.padded);
}

std::optional<std::string> MendedUtf8(std::string_view text) {
  std::string out;
  bool mended = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const util::Utf8Sequence sequence = util::DecodeUtf8(text.substr(i));
      if (sequence.Size == 0) {
        // Byte by byte, as the daemon reads it.
        out.append(kReplacement);
        mended = true;
        ++i;
      } else {
        out.append(text.substr(i, sequence.Size));
        i += sequence.Size;
      }
      continue;
    }
    out += c;
    ++i;
  }
  if (!mended) return std::nullopt;
  out.append(kJsonPadding, ' ');
  return out;
}

std::string WrappedScalar(std::string_view text) {
  std::string wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped += '[';
  wrapped.append(text);
  wrapped += ']';
  return wrapped;
}

}  // namespace internal

}  // namespace model
