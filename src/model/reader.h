#pragma once

// The JSON reading shared by the record decoders: the first value of a text
// parsed whole, key matching, and the readers of plain fields with their
// type errors. Internal to the records.

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/type.h"
#include "util/error.h"

namespace model {

/// The first JSON value of a text, validated whole (skipped parts included)
/// and parsed into a DOM. One per decoding; it borrows its thread's parser,
/// whose buffers stay allocated for the next decoding, unless another
/// Document of the thread holds that parser already.
class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  /// Parses the first JSON value of `json`, which must outlive the
  /// Document; what follows the first value is ignored. With `spare` of at
  /// least kJsonPadding readable bytes past its end, the text is parsed
  /// where it lies rather than copied first.
  [[nodiscard]] util::Status Parse(std::string_view json, std::size_t spare = 0);

  simdjson::dom::element Root() const { return root_; }

  /// The text the root was parsed from: the first value, perhaps followed by
  /// white space.
  std::string_view Text() const { return text_; }

 private:
  [[nodiscard]] simdjson::error_code ParseText();

  simdjson::dom::parser* parser_;
  std::unique_ptr<simdjson::dom::parser> own_parser_;  // when the thread's is taken
  std::string rewritten_;  // the text, when it had to be changed to be parsed
  std::string_view text_;
  std::size_t spare_ = 0;  // readable bytes past text_'s end
  simdjson::dom::element root_;
};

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
  if (key.size() == field.size()) {
    // No room for a letter of more than one byte: plain ASCII folding.
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != field[i]) return false;
    }
    return true;
  }
  if (key.size() < field.size() || field.empty()) return false;
  // A longer key matches only with a letter of more than one byte; its
  // first byte tells most keys apart.
  const auto first = static_cast<unsigned char>(key[0]), want = static_cast<unsigned char>(field[0]);
  if (first < 0x80 && first != want && (first | 0x20) != want) return false;
  return LongKeyIs(key, field);
}

/// The type error for `value` given to a field that takes `want`. `field`
/// names the field for the reader of the message ("\"port\"").
[[nodiscard]] util::Error TypeError(simdjson::dom::element value, std::string_view field,
                                    std::string_view want);

/// Calls `visit(key, value)` for every member of `record`, in order, until
/// one fails. A null record has no members; any other non-object fails.
template <class Visit>
[[nodiscard]] util::Status ForEachMember(simdjson::dom::element record, std::string_view field,
                                         Visit&& visit) {
  if (record.is_null()) return {};
  simdjson::dom::object object;
  if (record.get(object) != simdjson::SUCCESS) {
    return std::unexpected(TypeError(record, field, "an object"));
  }
  for (auto [key, value] : object) {
    if (util::Status status = visit(key, value); !status) return status;
  }
  return {};
}

// Readers of plain fields: null leaves the field as it was, a value of
// another kind fails with a type error naming `field`.
[[nodiscard]] util::Status ReadBool(simdjson::dom::element value, bool& out, std::string_view field);
[[nodiscard]] util::Status ReadInt32(simdjson::dom::element value, std::int32_t& out,
                                     std::string_view field);
[[nodiscard]] util::Status ReadUint64(simdjson::dom::element value, std::uint64_t& out,
                                      std::string_view field);
[[nodiscard]] util::Status ReadText(simdjson::dom::element value, std::string& out,
                                    std::string_view field);

/// An optional field: null makes it absent, anything else goes through
/// `read` (one of the readers above) into a fresh value.
template <class T, class Read>
[[nodiscard]] util::Status ReadOptional(simdjson::dom::element value, std::optional<T>& out,
                                        std::string_view field, Read read) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T fresh{};
  if (util::Status status = read(value, fresh, field); !status) return status;
  out = std::move(fresh);
  return {};
}

}  // namespace model
