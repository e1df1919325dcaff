/*
 * Reads single JSON values into booleans, integers and texts, and checks the values that nobody
 * reads. simdjson's on-demand parser validates a token only when it is asked for, so the code
 * works on raw tokens and compares or parses them itself. A mismatch goes to TypeError, which
 * first makes sure the token is JSON at all, so a syntax error is not reported as a wrong type.
 * Null is accepted by the Read functions and leaves the target as it was.
 */
#include "model/field_reader.h"

#include <charconv>

#include "util/json_bytes.h"

namespace model {
namespace {

namespace ondemand = simdjson::ondemand;
using simdjson::ondemand::json_type;

// As deep as the parser's own default: deeper texts fail rather than
// exhaust the stack of the checking walk.
constexpr std::size_t kMaxDepth = simdjson::DEFAULT_MAX_DEPTH;

// The integer a number token holds, when it holds one that 64 bits keep.
struct Integer {
  // The other two members mean something only when this is true. The sign is kept apart so that
  // the full unsigned range fits as well.
  bool fits = false;
  bool negative = false;
  std::uint64_t magnitude = 0;
};

Integer IntegerOf(std::string_view token) {
  Integer n;
  // Decided by spelling, not value: 1.0 and 1e3 are no integers here.
  if (token.find_first_of(".eE") != std::string_view::npos) return n;
  n.negative = !token.empty() && token[0] == '-';
  const char* first = token.data() + (n.negative ? 1 : 0);
  const char* last = token.data() + token.size();
  const auto [end, error] = std::from_chars(first, last, n.magnitude);
  // The whole token must be used up. A negative number may reach 2^63, the magnitude of the lowest
  // signed 64-bit value; -9223372036854775809 is one past that and does not fit.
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
      // This magnitude has no positive counterpart in a signed 64-bit integer, so the negation
      // below would overflow on it.
      if (n.magnitude == std::uint64_t{1} << 63) return "the number -9223372036854775808";
      return "the number " + std::to_string(-static_cast<std::int64_t>(n.magnitude));
    }
  }
  return "a value";
}

// The failure of a scalar token that is not one of JSON's, or none.
util::Status CheckScalar(json_type type, std::string_view token) {
  // The type is judged from the first character, so tru arrives as a boolean and only the
  // comparison of the whole token refuses it. Arrays and objects pass, as SkipAt walks into them.
  switch (type) {
    case json_type::string:
      if (!util::EscapesAreValid(util::StringInside(token))) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
      return {};
    case json_type::number:
      if (!util::IsJsonNumber(token)) return std::unexpected(ReaderError(simdjson::NUMBER_ERROR));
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
  // Tested before the container is opened, so kMaxDepth nested containers pass and one more fails.
  // Scalars have returned by now and are not counted.
  if (depth >= kMaxDepth) return std::unexpected(ReaderError(simdjson::DEPTH_ERROR));
  if (first == '[') {
    ondemand::array array;
    if (auto error = value.get_array().get(array)) return std::unexpected(ReaderError(error));
    for (auto element : array) {
      JsonValue inner;
      if (auto error = std::move(element).get(inner)) return std::unexpected(ReaderError(error));
      // Each element is walked to its end, because simply moving on to the next would leave its
      // tokens unchecked.
      TRY(SkipAt(inner, depth + 1));
    }
    return {};
  }
  ondemand::object object;
  if (auto error = value.get_object().get(object)) return std::unexpected(ReaderError(error));
  std::string scratch;
  for (auto member : object) {
    ondemand::field field;
    if (auto error = std::move(member).get(field)) return std::unexpected(ReaderError(error));
    // The key is read only for its check: {"\q":1} fails here although nobody uses the name.
    TRY(internal::Key(field, scratch));
    TRY(SkipAt(field.value(), depth + 1));
  }
  return {};
}

// A number field's integer, or its failure.
util::Result<Integer> ReadInteger(JsonValue& value, std::string_view field, std::string_view want) {
  const std::string_view token = RawToken(value);
  // Comes before the range check, so 01 is a syntax error while a well-formed 1.5 is a type error.
  if (!util::IsJsonNumber(token)) return std::unexpected(ReaderError(simdjson::NUMBER_ERROR));
  const Integer n = IntegerOf(token);
  if (!n.fits) return std::unexpected(TypeError(value, field, want));
  return n;
}

// The integer `value` holds; nothing for null; a type error for a value
// that is neither a number nor null.
util::Result<std::optional<Integer>> IntegerOrNull(JsonValue& value, std::string_view field,
                                                   std::string_view want) {
  if (TRY(TypeOf(value)) != json_type::number) {
    if (TRY(IsNull(value))) return std::nullopt;
    return std::unexpected(TypeError(value, field, want));
  }
  return TRY(ReadInteger(value, field, want));
}

}  // namespace

util::Error TypeError(JsonValue& value, std::string_view field, std::string_view want) {
  // A token that is no JSON value at all is a syntax error, not a type's.
  if (auto type = value.type(); !type.error()) {
    if (util::Status bad = CheckScalar(type.value_unsafe(), RawToken(value)); !bad) return bad.error();
  }
  std::string message = "json: ";
  // The field goes in as given, so any quotes around its name must come from the caller, as in:
  // json: "port" takes a 32-bit integer, not a string.
  message.append(field).append(" takes ").append(want).append(", not ").append(Describe(value));
  return util::Error{std::move(message), util::ErrorKind::Undecodable};
}

// Depth counts from this value, not from the root of the document.
util::Status Skip(JsonValue& value) { return SkipAt(value, 0); }

util::Result<bool> IsNull(JsonValue& value) {
  const json_type type = TRY(TypeOf(value));
  if (type != json_type::null) return false;
  // A token such as nul has the null type too; it must fail rather than count as null.
  TRY(CheckScalar(type, RawToken(value)));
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

util::Status ReadInt32(JsonValue& value, std::int32_t& out, std::string_view field) {
  constexpr std::string_view kWant = "a 32-bit integer";
  const std::optional<Integer> read = TRY(IntegerOrNull(value, field, kWant));
  if (!read) return {};
  const Integer& n = *read;
  // The negative side reaches one further: magnitude 2147483648 passes as -2147483648 but fails
  // without the sign.
  if (n.magnitude > (n.negative ? std::uint64_t{1} << 31 : INT32_MAX)) {
    return std::unexpected(TypeError(value, field, kWant));
  }
  out = static_cast<std::int32_t>(n.negative ? -static_cast<std::int64_t>(n.magnitude)
                                             : static_cast<std::int64_t>(n.magnitude));
  return {};
}

util::Status ReadUint64(JsonValue& value, std::uint64_t& out, std::string_view field) {
  constexpr std::string_view kWant = "an unsigned 64-bit integer";
  const std::optional<Integer> read = TRY(IntegerOrNull(value, field, kWant));
  if (!read) return {};
  // -0 passes and reads as 0.
  if (read->negative && read->magnitude != 0) return std::unexpected(TypeError(value, field, kWant));
  out = read->magnitude;
  return {};
}

util::Status ReadText(JsonValue& value, std::string& out, std::string_view field) {
  const std::optional<std::string_view> inside = TRY(internal::StringOrNull(value, field));
  if (!inside) return {};
  // Unescaped into a local first, so out keeps its old text when an escape is bad.
  std::string text;
  if (!util::AppendUnescaped(*inside, text)) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
  out = std::move(text);
  return {};
}

namespace internal {

// The returned text still has its escapes and points into the raw token; the caller undoes them,
// as ReadText does.
util::Result<std::optional<std::string_view>> StringOrNull(JsonValue& value, std::string_view field) {
  const std::string_view token = RawToken(value);
  if (!token.empty() && token[0] == '"') return util::StringInside(token);
  if (TRY(IsNull(value))) return std::nullopt;
  return std::unexpected(TypeError(value, field, "a string"));
}

util::Result<std::string_view> Key(ondemand::field& field, std::string& scratch) {
  // The text was checked whole before the walk: the key's closing quote is
  // there, and a quote behind a backslash is no closing one.
  const char* const raw = reinterpret_cast<const char*>(field.key().raw());
  const char* close = raw;
  bool escaped = false;
  while (*close != '"') {
    // Steps over the backslash and the character behind it together, so in a\"b the inner quote
    // does not end the key.
    if (*close == '\\') {
      escaped = true;
      ++close;
    }
    ++close;
  }
  const std::string_view inside(raw, static_cast<std::size_t>(close - raw));
  if (!escaped) return inside;
  scratch.clear();
  if (!util::AppendUnescaped(inside, scratch)) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
  return std::string_view(scratch);
}

}  // namespace internal

}  // namespace model
