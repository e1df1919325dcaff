// The proxies listing: every proxy and group the daemon knows, read in one
// pass where it lies, its names kept as views into the answer.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "model/field_reader.h"
#include "model/letter_case.h"
#include "model/listing_scan.h"
#include "model/type.h"

namespace model {
namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::string_view kAllElement = "an element of \"all\"";

// Where the unescaped names go when only the check runs: nowhere kept.
struct Discard {
  std::string scratch;
  std::string& emplace_back() {
    scratch.clear();
    return scratch;
  }
  void clear() {}
};

// A later "all" replaces an earlier one; null empties the list. Null
// members are empty names. With `keep` false the members are only checked.
template <class Side>
util::Status ReadMembers(JsonValue& value, std::vector<std::string_view>& out, bool keep, Side& side) {
  out.clear();
  if (TRY(IsNull(value))) return {};
  ondemand::array members;
  if (value.get_array().get(members) != simdjson::SUCCESS) {
    return std::unexpected(TypeError(value, "\"all\"", "an array"));
  }
  for (auto element : members) {
    JsonValue member;
    if (auto error = std::move(element).get(member)) return std::unexpected(ReaderError(error));
    std::string_view name;
    TRY(ReadView(member, name, kAllElement, side));
    if (keep) out.push_back(name);
  }
  return {};
}

template <class Side>
util::Status ReadProxy(JsonValue& value, Proxy& out, bool keep, Side& side) {
  return ForEachMember(value, "an entry of \"proxies\"", [&](std::string_view key, JsonValue member) -> util::Status {
    if (PlainKeyIs(key, "all")) return ReadMembers(member, out.All, keep, side);
    if (PlainKeyIs(key, "now")) return ReadView(member, out.Now, "\"now\"", side);
    if (PlainKeyIs(key, "type")) {
      // The name compares as written, escapes and all; any other kind of
      // token matches no name.
      out.Type.UnmarshalJSON(RawToken(member));
    }
    return Skip(member);
  });
}

// The key of a "proxies" member: a view into the text, or unescaped into
// `side`.
template <class Side>
util::Result<std::string_view> EntryName(ondemand::field& field, Side& side) {
  std::string scratch;
  auto key = internal::Key(field, scratch);
  if (!key || key->data() != scratch.data()) return key;
  std::string& kept = side.emplace_back();
  kept = std::move(scratch);
  return std::string_view(kept);
}

// Reads the "proxies" object into `entries`, or with `keep` false only
// checks it: the same reading either way, but every entry goes into one
// scratch record instead of the listing.
template <class Side>
util::Status ReadEntries(JsonValue& value, std::vector<ProxyMap::Entry>& entries, bool keep, Side& side,
                         std::size_t object_bytes) {
  entries.clear();  // a later "proxies" replaces an earlier one
  if (TRY(IsNull(value))) return {};
  ondemand::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) {
    return std::unexpected(TypeError(value, "\"proxies\"", "an object"));
  }
  // Room for an entry per 128 bytes of text up front (the daemon writes
  // about 170): a big block's pages are taken only as they are filled, and
  // growing would copy the entries and fault in fresh pages each time.
  if (keep) entries.reserve(object_bytes / 128);
  Proxy scratch;  // what it held before never changes whether an entry reads
  for (auto member : object) {
    ondemand::field field;
    if (auto error = std::move(member).get(field)) return std::unexpected(ReaderError(error));
    const std::string_view name = TRY(EntryName(field, side));
    Proxy& proxy = keep ? entries.emplace_back(name, Proxy()).second : (scratch = Proxy(), scratch);
    JsonValue entry = field.value();
    TRY(ReadProxy(entry, proxy, keep, side));
  }
  return {};
}

template <class Side>
util::Status ReadListing(const PaddedText& text, std::vector<ProxyMap::Entry>& entries, bool keep, Side& side,
                         std::shared_ptr<const PaddedText>* mended) {
  return ReadFirstValue(text, [&](JsonValue& root) -> util::Status {
    entries.clear();
    side.clear();
    return ForEachMember(root, "a proxies listing", [&](std::string_view key, JsonValue value) -> util::Status {
      if (!KeyIs(key, "proxies")) return Skip(value);
      return ReadEntries(value, entries, keep, side, text.size());
    });
  }, mended);
}

// `text` lies in `answer` (or, with no answer, in the caller's keeping):
// the views point into it. With `scan` the quick scan reads the daemon's
// listings, as it checks them; the reading decides any other text, and
// words its failure.
util::Result<Proxies> DecodeAnswer(std::shared_ptr<const PaddedText> answer, const PaddedText& text,
                                   bool scan = true) {
  auto listing = std::make_shared<ListingText>();
  std::vector<ProxyMap::Entry> entries;
  std::vector<std::size_t> hashes;
  std::optional<ScannedListing> scanned;
  if (scan) scanned = ScanListing(text);
  if (scanned) {
    entries = std::move(scanned->Entries);
    hashes = std::move(scanned->Hashes);
    listing->Unescaped = std::move(scanned->Unescaped);
    listing->Answer = std::move(answer);
  } else {
    std::shared_ptr<const PaddedText> mended;
    TRY(ReadListing(text, entries, true, listing->Unescaped.emplace_back(), &mended));
    listing->Answer = mended ? std::move(mended) : std::move(answer);
  }
  Proxies proxies;
  proxies.Proxies = ProxyMap::FromEntries(std::move(entries), std::move(listing), hashes);
  return proxies;
}

}  // namespace

util::Status ProxyName::UnmarshalJSON(std::string_view raw) {
  std::string name;
  TRY(ReadFirstValue(raw, [&](JsonValue& value) -> util::Status {
    name.clear();
    return ReadText(value, name, "a proxy name");
  }));
  Name = std::move(name);
  return {};
}

util::Result<Proxies> DecodeProxies(std::string_view json) {
  return DecodeProxies(std::make_shared<const PaddedText>(PaddedText::Copy(json)));
}

util::Result<Proxies> DecodeProxies(std::shared_ptr<const PaddedText> answer) {
  const PaddedText& text = *answer;
  return DecodeAnswer(std::move(answer), text);
}

util::Result<Proxies> DecodeProxies(const PaddedText& text) { return DecodeAnswer(nullptr, text); }

util::Status CheckProxies(const PaddedText& text) {
  // The daemon's listings pass the quick scan; the reading decides any
  // other text, and words its failure.
  if (ListingScansClean(text)) return {};
  std::vector<ProxyMap::Entry> entries;
  Discard side;
  return ReadListing(text, entries, false, side, nullptr);
}

util::Result<Proxies> internal::DecodeProxiesByReading(const PaddedText& text) {
  return DecodeAnswer(nullptr, text, false);
}

}  // namespace model
