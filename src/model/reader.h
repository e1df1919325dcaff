#pragma once

// The JSON reading shared by the record decoders: the first value of a text
// read in one pass where it lies, key matching, the checking of every value
// a decoder skips, and the readers of plain fields with their type errors.
// Internal to the records.

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/type.h"
#include "util/ascii.h"
#include "util/error.h"

namespace model {

/// A JSON value met while walking a text; read once, in order.
using JsonValue = simdjson::ondemand::value;

/// Walks the first JSON value of `json` with `read(JsonValue)`, on this
/// thread's kept parser. With `spare` of at least kJsonPadding readable
/// bytes past its end the text is read where it lies; otherwise it is copied
/// into a padded buffer of the thread's first. What follows the first value
/// is ignored. A text whose strings hold invalid UTF-8 is read from a
/// mended copy, in which each invalid byte reads as U+FFFD; `mended`, when
/// given, then receives that copy (views that `read` kept point into it).
/// `read` may run more than once; each run must start its record afresh.
template <class Read>
[[nodiscard]] util::Status ReadFirstValue(std::string_view json, std::size_t spare, Read&& read,
                                          std::shared_ptr<const std::string>* mended = nullptr);

/// Where the first JSON value of `json` ends, or npos when the text ends
/// before it does. Does not check the value's syntax.
std::size_t FirstValueEnd(std::string_view json);

/// Whether `token` is a number by JSON's grammar.
bool IsJsonNumber(std::string_view token);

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

/// The failure of the JSON reader itself, for `error`.
[[nodiscard]] util::Error ReaderError(simdjson::error_code error);

/// The type error for `value` given to a field that takes `want`. `field`
/// names the field for the reader of the message ("\"port\"").
[[nodiscard]] util::Error TypeError(JsonValue& value, std::string_view field, std::string_view want);

/// Checks a value nobody reads, as strictly as one that is read; consumes it.
[[nodiscard]] util::Status Skip(JsonValue& value);

/// Whether `value` is null (checked, and then consumed).
[[nodiscard]] util::Result<bool> IsNull(JsonValue& value);

/// Calls `visit(key, value)` for every member of `record`, in order, until
/// one fails; `visit` reads or Skips each value. A null record has no
/// members; any other non-object fails.
template <class Visit>
[[nodiscard]] util::Status ForEachMember(JsonValue& record, std::string_view field, Visit&& visit);

// Readers of plain fields: null leaves the field as it was, a value of
// another kind fails with a type error naming `field`.
[[nodiscard]] util::Status ReadBool(JsonValue& value, bool& out, std::string_view field);
[[nodiscard]] util::Status ReadInt32(JsonValue& value, std::int32_t& out, std::string_view field);
[[nodiscard]] util::Status ReadUint64(JsonValue& value, std::uint64_t& out, std::string_view field);
[[nodiscard]] util::Status ReadText(JsonValue& value, std::string& out, std::string_view field);

/// A string value as a view into the text when it holds no escape, else
/// unescaped into `side` (which must keep its elements where they are).
/// Null leaves `out` as it was.
template <class Side>
[[nodiscard]] util::Status ReadView(JsonValue& value, std::string_view& out, std::string_view field,
                                    Side& side);

/// The raw token of `value` as written, without the white space after it:
/// a string with its quotes and escapes, a number's digits, or only "{" or
/// "[". Does not consume the value.
std::string_view RawToken(JsonValue& value);

/// An optional field: null makes it absent, anything else goes through
/// `read` (one of the readers above) into a fresh value.
template <class T, class Read>
[[nodiscard]] util::Status ReadOptional(JsonValue& value, std::optional<T>& out, std::string_view field,
                                        Read read) {
  auto null = IsNull(value);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  T fresh{};
  if (util::Status status = read(value, fresh, field); !status) return status;
  out = std::move(fresh);
  return {};
}

namespace internal {

/// The inside of a string token, between its quotes.
inline std::string_view StringInside(std::string_view token) { return token.substr(1, token.size() - 2); }

/// The inside of a string value's token, escapes as written; nothing for
/// null; a type error for any other value.
[[nodiscard]] util::Result<std::optional<std::string_view>> StringOrNull(JsonValue& value,
                                                                         std::string_view field);

/// Appends the value of a string's inside to `out`; fails on a bad escape.
/// A lone surrogate escape reads as U+FFFD.
[[nodiscard]] bool Unescape(std::string_view inside, std::string& out);

/// The key of a field of an object, unescaped into `scratch` when needed.
[[nodiscard]] util::Result<std::string_view> Key(simdjson::ondemand::field& field, std::string& scratch);

/// Runs one reading of `text` (padded by `spare`), reporting reader
/// failures; `walk` gets the root value.
template <class Walk>
util::Status WalkText(std::string_view text, std::size_t spare, Walk& walk);

/// The parser of this thread and its padded copy buffer.
simdjson::ondemand::parser& ThreadParser();
/// `text` copied into this thread's padded buffer (kept between calls).
std::string_view PaddedCopy(std::string_view text);
/// Gives back a big text's parser memory after its reading.
void TrimThreadParser();
/// `text` with each invalid UTF-8 byte inside its strings replaced by
/// U+FFFD, padded; or nothing when it holds none.
std::optional<std::string> MendedUtf8(std::string_view text);
/// `text` (a scalar first value) as the one element of an array.
std::string WrappedScalar(std::string_view text);

}  // namespace internal

template <class Visit>
util::Status ForEachMember(JsonValue& record, std::string_view field, Visit&& visit) {
  auto type = record.type();
  if (type.error()) return std::unexpected(ReaderError(type.error()));
  if (type.value_unsafe() != simdjson::ondemand::json_type::object) {
    auto null = IsNull(record);
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return {};
    return std::unexpected(TypeError(record, field, "an object"));
  }
  simdjson::ondemand::object object;
  if (auto error = record.get_object().get(object)) return std::unexpected(ReaderError(error));
  std::string scratch;
  for (auto member : object) {
    simdjson::ondemand::field f;
    if (auto error = std::move(member).get(f)) return std::unexpected(ReaderError(error));
    auto key = internal::Key(f, scratch);
    if (!key) return std::unexpected(std::move(key.error()));
    if (util::Status status = visit(*key, f.value()); !status) return status;
  }
  return {};
}

template <class Side>
util::Status ReadView(JsonValue& value, std::string_view& out, std::string_view field, Side& side) {
  auto read = internal::StringOrNull(value, field);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return {};
  const std::string_view inside = **read;
  if (inside.find('\\') == std::string_view::npos) {
    out = inside;
    return {};
  }
  std::string& unescaped = side.emplace_back();
  if (!internal::Unescape(inside, unescaped)) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
  out = unescaped;
  return {};
}

template <class Walk>
util::Status internal::WalkText(std::string_view text, std::size_t spare, Walk& walk) {
  namespace ondemand = simdjson::ondemand;
  if (spare < kJsonPadding) text = PaddedCopy(text);
  ondemand::parser& parser = ThreadParser();
  ondemand::document document;
  if (auto error = parser.iterate(text.data(), text.size(), text.size() + kJsonPadding).get(document)) {
    return std::unexpected(ReaderError(error));
  }
  bool scalar = false;
  if (auto error = document.is_scalar().get(scalar)) return std::unexpected(ReaderError(error));
  if (scalar) {
    // Scalars at the root cannot be walked as values: read the token as
    // the one element of an array.
    std::string_view token;
    if (auto error = document.raw_json_token().get(token)) return std::unexpected(ReaderError(error));
    const std::string wrapped = WrappedScalar(token);
    ondemand::parser alone;
    ondemand::document inner;
    ondemand::array array;
    const simdjson::padded_string padded(wrapped);
    if (auto error = alone.iterate(padded).get(inner)) return std::unexpected(ReaderError(error));
    if (auto error = inner.get_array().get(array)) return std::unexpected(ReaderError(error));
    for (auto element : array) {
      JsonValue value;
      if (auto error = std::move(element).get(value)) return std::unexpected(ReaderError(error));
      return walk(value);
    }
    return std::unexpected(ReaderError(simdjson::EMPTY));
  }
  JsonValue root;
  if (auto error = document.get_value().get(root)) return std::unexpected(ReaderError(error));
  return walk(root);
}

template <class Read>
util::Status ReadFirstValue(std::string_view json, std::size_t spare, Read&& read,
                            std::shared_ptr<const std::string>* mended) {
  struct Trim {
    ~Trim() { internal::TrimThreadParser(); }
  } trim;
  util::Status status = internal::WalkText(json, spare, read);
  if (status) return status;
  // The common reason: more follows the first value (a stream's next line),
  // which the reader refuses when it leaves brackets open.
  const std::size_t end = FirstValueEnd(json);
  if (end != std::string_view::npos && end < json.size()) {
    spare += json.size() - end;
    json = json.substr(0, end);
    status = internal::WalkText(json, spare, read);
    if (status) return status;
  }
  // Invalid UTF-8 inside strings reads as U+FFFD; the reader refuses the
  // whole text, so only then is a mended copy made.
  if (status.error().message != ReaderError(simdjson::UTF8_ERROR).message) return status;
  std::optional<std::string> copy = internal::MendedUtf8(json);
  if (!copy) return status;
  auto owner = std::make_shared<const std::string>(std::move(*copy));
  const std::string_view text(owner->data(), owner->size() - kJsonPadding);
  status = internal::WalkText(text, kJsonPadding, read);
  if (status && mended != nullptr) *mended = std::move(owner);
  return status;
}

}  // namespace model
