/*
 * Pulls a few values out of JSON answers with simdjson's on-demand parser, which reads forward
 * through the text and builds no tree. Each public decoder hands walkRoot a callback that loops
 * over the root's fields, picks keys by keyIs and fills a variable of the decoder. A repeated key
 * overwrites what the earlier one left. Errors travel back as util::Error holding simdjson's own
 * message.
 */
#include "ctl/decode.h"

#include <simdjson.h>

#include "util/ascii.h"
#include "util/utf8.h"

namespace ctl {
namespace {

namespace ondemand = simdjson::ondemand;
using simdjson::error_code;
using Value = simdjson::simdjson_result<ondemand::value>;

util::Error readerError(error_code error) { return util::Error{simdjson::error_message(error)}; }

// Keys match as the records' decoders match them: exactly, or but for the
// case of ASCII letters.
bool keyIs(std::string_view key, std::string_view field) { return util::EqualsIgnoringAsciiCase(key, field); }

// Runs `walk` over the root object of `json`'s first value; a text whose
// strings hold invalid UTF-8 is walked as its mended copy, as the records
// read it.
template <class Walk>
util::Status walkRoot(std::string_view json, Walk&& walk) {
  // The parser owns the buffer that unescaped keys and strings point into, so a view taken during
  // the walk must not outlive this call; what is kept has to be copied.
  ondemand::parser parser;
  auto attempt = [&](std::string_view text) -> util::Status {
    // simdjson reads a little past the end of its input, hence the padded copy, which has to live
    // as long as the document over it.
    const simdjson::padded_string padded(text);
    ondemand::document doc;
    if (auto error = parser.iterate(padded).get(doc)) return std::unexpected(readerError(error));
    ondemand::object root;
    if (auto error = doc.get_object().get(root)) return std::unexpected(readerError(error));
    return walk(root);
  };
  util::Status status = attempt(json);
  // The error is recognised by its message. Only invalid UTF-8 gets a second attempt, whose result
  // is final. A callback must therefore bear being run again on the same variables.
  if (status || status.error().message != readerError(simdjson::UTF8_ERROR).message) return status;
  return attempt(MendUtf8(json));
}

// A whole number or null (nothing); anything else fails.
template <class Int>
util::Result<std::optional<Int>> number(Value value) {
  bool null = false;
  if (value.is_null().get(null) == simdjson::SUCCESS && null) return std::nullopt;
  Int n{};
  if constexpr (std::is_signed_v<Int>) {
    std::int64_t wide = 0;
    if (auto error = value.get_int64().get(wide)) return std::unexpected(readerError(error));
    // The check comes before the narrowing cast, which would otherwise turn 4294967296 into 0
    // instead of an error.
    if (wide < INT32_MIN || wide > INT32_MAX) return std::unexpected(readerError(simdjson::NUMBER_OUT_OF_RANGE));
    n = static_cast<Int>(wide);
  } else {
    if (auto error = value.get_uint64().get(n)) return std::unexpected(readerError(error));
  }
  return n;
}

// An object's "delay" (the last one written); null or absent is 0.
util::Result<std::int32_t> delayOf(ondemand::object& object) {
  std::int32_t delay = 0;
  for (auto field : object) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return std::unexpected(readerError(error));
    if (!keyIs(key, "delay")) continue;
    auto n = number<std::int32_t>(field.value());
    if (!n) return std::unexpected(n.error());
    // A later null counts as well: "delay":5 followed by "delay":null gives 0.
    delay = n->value_or(0);
  }
  return delay;
}

// The last object's "delay" in a "history" array.
util::Result<std::int32_t> lastDelay(Value value) {
  ondemand::array history;
  if (value.get_array().get(history)) return 0;  // null, or no list at all
  std::int32_t last = 0;
  for (auto element : history) {
    ondemand::object sample;
    if (element.get_object().get(sample)) continue;
    // Elements that are not objects are passed over, but an object without a delay resets the
    // result. Delays 5 and 9 with a bare 3 between them give 9; a 4 followed by an object without
    // "delay" gives 0.
    last = TRY(delayOf(sample));
  }
  return last;
}

util::Result<Detail> detail(Value value) {
  Detail out;
  ondemand::object entry;
  // An entry that is no object is not an error: it gets no type and a delay of 0.
  if (value.get_object().get(entry)) return out;
  for (auto field : entry) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return std::unexpected(readerError(error));
    if (keyIs(key, "type")) {
      std::string_view type;
      if (field.value().get_string().get(type) == simdjson::SUCCESS) {
        out.Type = std::string(type);
      } else {
        // A later "type" that is no string also takes away the one found before it.
        out.Type.reset();
      }
    } else if (keyIs(key, "history")) {
      out.LastDelay = TRY(lastDelay(field.value()));
    }
  }
  return out;
}

}  // namespace

std::string MendUtf8(std::string_view text) {
  std::string out;
  // A mended byte grows from one to three, so the spare 16 bytes cover eight of them before the
  // string has to reallocate.
  out.reserve(text.size() + 16);
  util::AppendMendedUtf8(text, out);
  return out;
}

util::Result<std::int32_t> DecodeDelay(std::string_view json) {
  std::int32_t delay = 0;
  TRY(walkRoot(json, [&](ondemand::object& root) -> util::Status {
    delay = TRY(delayOf(root));
    return {};
  }));
  return delay;
}

util::Result<Rates> DecodeRates(std::string_view json) {
  Rates rates;
  TRY(walkRoot(json, [&](ondemand::object& root) -> util::Status {
    for (auto field : root) {
      std::string_view key;
      if (auto error = field.unescaped_key().get(key)) return std::unexpected(readerError(error));
      std::optional<std::uint64_t>* slot = keyIs(key, "up") ? &rates.Up : keyIs(key, "down") ? &rates.Down : nullptr;
      if (slot == nullptr) continue;
      auto n = number<std::uint64_t>(field.value());
      if (!n) return std::unexpected(n.error());
      *slot = *n;
    }
    return {};
  }));
  return rates;
}

util::Result<Details> DecodeDetails(std::string_view listing, const std::unordered_set<std::string_view>& wanted) {
  Details details;
  TRY(walkRoot(listing, [&](ondemand::object& root) -> util::Status {
    details.clear();
    for (auto field : root) {
      std::string_view key;
      if (auto error = field.unescaped_key().get(key)) return std::unexpected(readerError(error));
      if (!keyIs(key, "proxies")) continue;
      details.clear();  // a later "proxies" replaces an earlier one
      ondemand::object entries;
      if (field.value().get_object().get(entries)) continue;
      for (auto entry : entries) {
        std::string_view name;
        if (auto error = entry.unescaped_key().get(name)) return std::unexpected(readerError(error));
        const auto found = wanted.find(name);
        if (found == wanted.end()) continue;
        // The map's key is the view held by `wanted`, not `name`, which points into the parser's
        // buffer and dies with the walk. The result is thus valid only while the strings behind
        // `wanted` live. The assignment replaces the whole Detail, so nothing of an earlier entry
        // of that name remains.
        details[*found] = TRY(detail(entry.value()));
      }
    }
    return {};
  }));
  return details;
}

}  // namespace ctl
