#pragma once

// A reading of one JSON text: this thread's kept parser, the padded copy of
// a text that has no padding, the second reading of a text with more after
// its first value, and the mended copy of one whose strings hold invalid
// UTF-8. Internal to the records.

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/padded_text.h"
#include "util/error.h"
#include "util/json_bytes.h"

namespace model {

/// A JSON value met while walking a text; read once, in order.
using JsonValue = simdjson::ondemand::value;

/// The failure of the JSON reader itself, for `error`.
[[nodiscard]] util::Error ReaderError(simdjson::error_code error);

/// Walks the first JSON value of `text` with `read(JsonValue)`, on this
/// thread's kept parser, where the text lies. What follows the first value
/// is ignored. A text whose strings hold invalid UTF-8 is read from a
/// mended copy, in which each invalid byte reads as U+FFFD; `mended`, when
/// given, then receives that copy (views that `read` kept point into it).
/// `read` may run more than once; each run must start its record afresh.
template <class Read>
[[nodiscard]] util::Status ReadFirstValue(const PaddedText& text, Read&& read,
                                          std::shared_ptr<const PaddedText>* mended = nullptr);

/// ReadFirstValue of a text without padding, copied into a padded buffer
/// of the thread's first.
template <class Read>
[[nodiscard]] util::Status ReadFirstValue(std::string_view json, Read&& read,
                                          std::shared_ptr<const PaddedText>* mended = nullptr);

namespace internal {

/// ReadFirstValue of `json`, which has `spare` readable bytes past its end.
template <class Read>
util::Status ReadFirstValueWithSpare(std::string_view json, std::size_t spare, Read& read,
                                     std::shared_ptr<const PaddedText>* mended);

/// Runs one reading of `text` (padded by `spare`), reporting reader
/// failures; `walk` gets the root value.
template <class Walk>
util::Status WalkText(std::string_view text, std::size_t spare, Walk& walk);

/// The parser of this thread.
simdjson::ondemand::parser& ThreadParser();
/// `text` copied into this thread's padded buffer (kept between calls).
std::string_view PaddedCopy(std::string_view text);
/// Gives back a big text's parser memory after its reading.
void TrimThreadParser();
/// `text` with each invalid UTF-8 byte inside its strings replaced by
/// U+FFFD; or nothing when it holds none.
std::optional<PaddedText> MendedUtf8(std::string_view text);
/// `text` (a scalar first value) as the one element of an array.
std::string WrappedScalar(std::string_view text);

}  // namespace internal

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
util::Status internal::ReadFirstValueWithSpare(std::string_view json, std::size_t spare, Read& read,
                                               std::shared_ptr<const PaddedText>* mended) {
  struct Trim {
    ~Trim() { TrimThreadParser(); }
  } trim;
  util::Status status = WalkText(json, spare, read);
  if (status) return status;
  // The common reason: more follows the first value (a stream's next line),
  // which the reader refuses when it leaves brackets open.
  const std::size_t end = util::FirstValueEnd(json);
  if (end != std::string_view::npos && end < json.size()) {
    spare += json.size() - end;
    json = json.substr(0, end);
    status = WalkText(json, spare, read);
    if (status) return status;
  }
  // Invalid UTF-8 inside strings reads as U+FFFD; the reader refuses the
  // whole text, so only then is a mended copy made.
  if (status.error().message != ReaderError(simdjson::UTF8_ERROR).message) return status;
  std::optional<PaddedText> copy = MendedUtf8(json);
  if (!copy) return status;
  auto owner = std::make_shared<const PaddedText>(std::move(*copy));
  status = WalkText(owner->View(), kJsonPadding, read);
  if (status && mended != nullptr) *mended = std::move(owner);
  return status;
}

template <class Read>
util::Status ReadFirstValue(const PaddedText& text, Read&& read, std::shared_ptr<const PaddedText>* mended) {
  return internal::ReadFirstValueWithSpare(text.View(), kJsonPadding, read, mended);
}

template <class Read>
util::Status ReadFirstValue(std::string_view json, Read&& read, std::shared_ptr<const PaddedText>* mended) {
  return internal::ReadFirstValueWithSpare(json, 0, read, mended);
}

}  // namespace model
