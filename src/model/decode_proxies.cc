// The proxies listing: every proxy and group the daemon knows.

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "model/reader.h"
#include "model/type.h"

namespace model {
namespace {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;

constexpr std::string_view kAllElement = "an element of \"all\"";

// With `out` null only checks that the value reads as a name.
util::Status ReadName(dom::element value, ProxyName* out, std::string_view field) {
  if (value.is_null()) {
    if (out != nullptr) out->Name.clear();
    return {};
  }
  std::string_view name;
  if (value.get(name) != simdjson::SUCCESS) return std::unexpected(TypeError(value, field, "a string"));
  if (out != nullptr) out->Name.assign(name);
  return {};
}

// A later "all" replaces an earlier one; null empties the list. With `out`
// null only checks the members, keeping none: a group of every proxy would
// otherwise make a string of each name just to drop it.
util::Status ReadMembers(dom::element value, std::vector<ProxyName>* out) {
  if (out != nullptr) out->clear();
  if (value.is_null()) return {};
  dom::array members;
  if (value.get(members) != simdjson::SUCCESS) return std::unexpected(TypeError(value, "\"all\"", "an array"));
  if (out != nullptr) out->reserve(members.size());
  for (dom::element member : members) {
    ProxyName* name = out != nullptr ? &out->emplace_back() : nullptr;
    if (util::Status status = ReadName(member, name, kAllElement); !status) return status;
  }
  return {};
}

std::string_view TrimJsonSpace(std::string_view token) {
  const std::size_t end = token.find_last_not_of(" \t\n\r");
  return end == std::string_view::npos ? std::string_view() : token.substr(0, end + 1);
}

// Whether the quote at `i` is escaped: behind an odd run of backslashes.
bool IsEscaped(std::string_view text, std::size_t i) {
  std::size_t run = 0;
  while (run < i && text[i - run - 1] == '\\') ++run;
  return run % 2 == 1;
}

// The value of a string token's inside when it is all ASCII, else nothing.
std::optional<std::string> AsciiValue(std::string_view inside) {
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c != '\\' || i + 1 == inside.size()) {
      out += c;
      continue;
    }
    switch (const char escaped = inside[++i]) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned code = 0x80;
        if (i + 4 < inside.size()) std::from_chars(inside.data() + i + 1, inside.data() + i + 5, code, 16);
        if (code >= 0x80) return std::nullopt;
        out += static_cast<char>(code);
        i += 4;
        break;
      }
      default: out += escaped;  // " \ /
    }
  }
  return out;
}

// AdapterType compares tokens as written, which the DOM does not keep; a
// DOM string is its token between quotes unless the token holds an escape.
// So the DOM gives the raw answer unless some string written with an escape
// reads as an adapter name (like "Sel\u0065ctor"). The text is valid JSON,
// where backslashes occur only inside strings.
bool EscapedAdapterName(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  for (std::size_t slash = text.find('\\'); slash != npos; slash = text.find('\\', slash)) {
    std::size_t open = slash, close = slash;
    do open = open == 0 ? npos : text.rfind('"', open - 1);
    while (open != npos && IsEscaped(text, open));
    do close = text.find('"', close + 1);
    while (close != npos && IsEscaped(text, close));
    if (open == npos || close == npos) return true;  // cannot be; take the careful way
    AdapterType type{.Value = -1};
    if (auto value = AsciiValue(text.substr(open + 1, close - open - 1))) type.UnmarshalJSON(*value);
    if (type.Value != -1) return true;
    slash = close;
  }
  return false;
}

// Gives the type of each entry of every "proxies" object, from the raw
// tokens, in the order the DOM walk meets them: a second walk over the
// (valid) text, on demand.
util::Result<std::vector<AdapterType>> RawEntryTypes(std::string_view json) {
  const auto fail = [](simdjson::error_code error) {
    return util::Fail(std::string("json: ") + simdjson::error_message(error));
  };
  std::vector<AdapterType> types;
  const simdjson::padded_string text(json);
  ondemand::parser parser;
  ondemand::document document;
  ondemand::object root;
  if (auto error = parser.iterate(text).get(document)) return fail(error);
  if (document.get_object().get(root) != simdjson::SUCCESS) return types;
  for (auto field : root) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return fail(error);
    ondemand::object entries;
    if (!KeyIs(key, "proxies") || field.value().get_object().get(entries) != simdjson::SUCCESS) continue;
    for (auto entry : entries) {
      AdapterType& type = types.emplace_back();
      ondemand::object members;
      if (entry.value().get_object().get(members) != simdjson::SUCCESS) continue;
      for (auto member : members) {
        if (auto error = member.unescaped_key().get(key)) return fail(error);
        if (!KeyIs(key, "type")) continue;
        std::string_view raw;
        if (auto error = member.value().raw_json_token().get(raw)) return fail(error);
        type.UnmarshalJSON(TrimJsonSpace(raw));
      }
    }
  }
  return types;
}

// `raw_type` is the entry's type from RawEntryTypes, or null when the DOM's
// strings are the raw tokens. With `keep_members` false the members are
// only checked.
util::Status ReadProxy(dom::element value, Proxy& out, const AdapterType* raw_type, bool keep_members) {
  util::Status status = ForEachMember(value, "an entry of \"proxies\"", [&](std::string_view key, dom::element member) -> util::Status {
    if (KeyIs(key, "all")) return ReadMembers(member, keep_members ? &out.All : nullptr);
    if (KeyIs(key, "now")) return ReadText(member, out.Now, "\"now\"");
    if (KeyIs(key, "type") && raw_type == nullptr) {
      // Without escapes a string is its token between quotes; any other
      // kind of token matches no name.
      std::string_view name;
      if (member.get(name) == simdjson::SUCCESS) out.Type.UnmarshalJSON(name);
    }
    return {};
  });
  if (raw_type != nullptr) out.Type = *raw_type;
  return status;
}

// Reads a listing into `out`, or with `out` null only checks that it
// decodes: the same reading either way, but the entries go into one
// scratch record, read over and over, instead of the listing.
util::Status ReadListing(std::string_view json, std::size_t spare, Proxies* out) {
  Document document;
  if (util::Status status = document.Parse(json, spare); !status) return status;
  std::vector<AdapterType> raw_types;
  const bool use_raw_types = EscapedAdapterName(document.Text());
  if (use_raw_types) {
    auto types = RawEntryTypes(document.Text());
    if (!types) return std::unexpected(std::move(types.error()));
    raw_types = std::move(*types);
  }
  std::size_t next_raw_type = 0;

  std::vector<ProxyMap::Entry> entries;
  Proxy scratch;  // what it held before never changes whether an entry reads
  util::Status status = ForEachMember(document.Root(), "a proxies listing", [&](std::string_view key, dom::element value) -> util::Status {
    if (!KeyIs(key, "proxies")) return {};
    entries.clear();  // a later "proxies" replaces an earlier one
    if (value.is_null()) return {};
    dom::object object;
    if (value.get(object) != simdjson::SUCCESS) return std::unexpected(TypeError(value, "\"proxies\"", "an object"));
    if (out != nullptr) entries.reserve(object.size());
    for (auto [name, entry] : object) {
      const AdapterType* raw_type = nullptr;
      if (use_raw_types) {
        if (next_raw_type == raw_types.size()) return util::Fail("json: internal error: the two readings of the listing disagree");
        raw_type = &raw_types[next_raw_type++];
      }
      Proxy& proxy = out != nullptr ? entries.emplace_back(std::string(name), Proxy()).second : scratch;
      if (util::Status read = ReadProxy(entry, proxy, raw_type, out != nullptr); !read) return read;
    }
    return {};
  });
  if (!status) return status;
  if (out != nullptr) out->Proxies = ProxyMap::FromEntries(std::move(entries));
  return {};
}

}  // namespace

util::Status ProxyName::UnmarshalJSON(std::string_view raw) {
  Document document;
  if (util::Status status = document.Parse(raw); !status) return status;
  return ReadName(document.Root(), this, "a proxy name");
}

util::Result<Proxies> DecodeProxies(std::string_view json) { return DecodeProxies(json, 0); }

util::Result<Proxies> DecodeProxies(std::string_view json, std::size_t spare) {
  Proxies proxies;
  if (util::Status status = ReadListing(json, spare, &proxies); !status) {
    return std::unexpected(std::move(status.error()));
  }
  return proxies;
}

util::Status CheckProxies(std::string_view json, std::size_t spare) { return ReadListing(json, spare, nullptr); }

}  // namespace model
