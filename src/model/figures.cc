// The details of a listing's entries that the records leave out. The
// probe's delay and the traffic rates are read beside their records, in
// decode.cc.

#include "model/figures.h"

#include "model/field_reader.h"
#include "model/letter_case.h"
#include "model/parse_session.h"

namespace model {
namespace {

// The text was read whole by the records' decoding before: a value left
// unread here is passed over by the reader unchecked, and the kinds of the
// values read are those the records took.

bool Starts(JsonValue& value, char c) {
  const std::string_view token = RawToken(value);
  return !token.empty() && token[0] == c;
}

// The "delay" of the last object in a "history" array; 0 when that object
// has none, or when there is no array at all.
util::Result<std::int32_t> LastDelay(JsonValue& history) {
  std::int32_t last = 0;
  if (!Starts(history, '[')) return last;
  simdjson::ondemand::array samples;
  if (auto error = history.get_array().get(samples)) return std::unexpected(ReaderError(error));
  for (auto element : samples) {
    JsonValue sample;
    if (auto error = std::move(element).get(sample)) return std::unexpected(ReaderError(error));
    if (!Starts(sample, '{')) continue;
    last = 0;
    TRY(ForEachMember(sample, "a sample of \"history\"", [&](std::string_view key, JsonValue value) -> util::Status {
      if (!KeyIs(key, "delay")) return {};
      std::int32_t ms = 0;  // null is 0
      TRY(ReadInt32(value, ms, "\"delay\""));
      last = ms;
      return {};
    }));
  }
  return last;
}

util::Result<EntryDetail> DetailOf(JsonValue& entry) {
  EntryDetail detail;
  TRY(ForEachMember(entry, "an entry of \"proxies\"", [&](std::string_view key, JsonValue value) -> util::Status {
    if (KeyIs(key, "type")) {
      if (!Starts(value, '"')) {
        detail.Type.reset();
        return {};
      }
      std::string type;
      TRY(ReadText(value, type, "\"type\""));
      detail.Type = std::move(type);
    } else if (KeyIs(key, "history")) {
      detail.LastDelay = TRY(LastDelay(value));
    }
    return {};
  }));
  return detail;
}

}  // namespace

util::Result<EntryDetails> DecodeEntryDetails(const PaddedText& listing,
                                              const std::unordered_set<std::string_view>& wanted) {
  EntryDetails details;
  TRY(ReadFirstValue(listing, [&](JsonValue& root) -> util::Status {
    details.clear();
    return ForEachMember(root, "a proxies listing", [&](std::string_view key, JsonValue value) -> util::Status {
      if (!KeyIs(key, "proxies")) return {};
      details.clear();  // a later "proxies" replaces an earlier one
      return ForEachMember(value, "\"proxies\"", [&](std::string_view name, JsonValue entry) -> util::Status {
        const auto found = wanted.find(name);
        if (found == wanted.end()) return {};
        details[*found] = TRY(DetailOf(entry));
        return {};
      });
    });
  }));
  return details;
}

}  // namespace model
