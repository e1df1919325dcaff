#pragma once

// The readers of a record's fields while a text is walked: the members of
// an object, the checking of every value a decoder skips, and the readers
// of plain fields with their type errors. Internal to the records.

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/parse_session.h"
#include "util/error.h"
#include "util/json_string.h"

namespace model {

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
inline std::string_view RawToken(JsonValue& value) { return util::DropTrailingJsonSpace(value.raw_json_token()); }

/// An optional field: null makes it absent, anything else goes through
/// `read` (one of the readers above) into a fresh value.
template <class T, class Read>
[[nodiscard]] util::Status ReadOptional(JsonValue& value, std::optional<T>& out, std::string_view field,
                                        Read read) {
  if (TRY(IsNull(value))) {
    out.reset();
    return {};
  }
  T fresh{};
  TRY(read(value, fresh, field));
  out = std::move(fresh);
  return {};
}

namespace internal {

/// The inside of a string value's token, escapes as written; nothing for
/// null; a type error for any other value.
[[nodiscard]] util::Result<std::optional<std::string_view>> StringOrNull(JsonValue& value,
                                                                         std::string_view field);

/// The key of a field of an object, unescaped into `scratch` when needed.
[[nodiscard]] util::Result<std::string_view> Key(simdjson::ondemand::field& field, std::string& scratch);

}  // namespace internal

template <class Visit>
util::Status ForEachMember(JsonValue& record, std::string_view field, Visit&& visit) {
  auto type = record.type();
  if (type.error()) return std::unexpected(ReaderError(type.error()));
  if (type.value_unsafe() != simdjson::ondemand::json_type::object) {
    if (TRY(IsNull(record))) return {};
    return std::unexpected(TypeError(record, field, "an object"));
  }
  simdjson::ondemand::object object;
  if (auto error = record.get_object().get(object)) return std::unexpected(ReaderError(error));
  std::string scratch;
  for (auto member : object) {
    simdjson::ondemand::field f;
    if (auto error = std::move(member).get(f)) return std::unexpected(ReaderError(error));
    const std::string_view key = TRY(internal::Key(f, scratch));
    TRY(visit(key, f.value()));
  }
  return {};
}

template <class Side>
util::Status ReadView(JsonValue& value, std::string_view& out, std::string_view field, Side& side) {
  const std::optional<std::string_view> read = TRY(internal::StringOrNull(value, field));
  if (!read) return {};
  const std::string_view inside = *read;
  if (inside.find('\\') == std::string_view::npos) {
    out = inside;
    return {};
  }
  std::string& unescaped = side.emplace_back();
  if (!util::AppendUnescaped(inside, unescaped)) return std::unexpected(ReaderError(simdjson::STRING_ERROR));
  out = unescaped;
  return {};
}

}  // namespace model
