// The proxies listing: every proxy and group the daemon knows.

#include <vector>

#include "model/reader.h"
#include "model/type.h"

namespace model {
namespace {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;

constexpr std::string_view kAllElement = "an element of \"all\"";

util::Status ReadName(dom::element value, ProxyName& out, std::string_view field) {
  if (value.is_null()) {
    out.Name.clear();
    return {};
  }
  std::string_view name;
  if (value.get(name) != simdjson::SUCCESS) return std::unexpected(TypeError(value, field, "a string"));
  out.Name.assign(name);
  return {};
}

// A later "all" replaces an earlier one; null empties the list.
util::Status ReadMembers(dom::element value, std::vector<ProxyName>& out) {
  out.clear();
  if (value.is_null()) return {};
  dom::array members;
  if (value.get(members) != simdjson::SUCCESS) return std::unexpected(TypeError(value, "\"all\"", "an array"));
  out.reserve(members.size());
  for (dom::element member : members) {
    if (util::Status status = ReadName(member, out.emplace_back(), kAllElement); !status) return status;
  }
  return {};
}

std::string_view TrimJsonSpace(std::string_view token) {
  const std::size_t end = token.find_last_not_of(" \t\n\r");
  return end == std::string_view::npos ? std::string_view() : token.substr(0, end + 1);
}

// AdapterType compares the token as written, which the DOM does not keep.
// When the text holds escapes this walks it once more, on demand, and
// gives the type of each entry of every "proxies" object in the order the
// DOM walk meets them. The text is valid JSON by now.
util::Result<std::vector<AdapterType>> RawEntryTypes(const simdjson::padded_string& text) {
  const auto fail = [](simdjson::error_code error) {
    return util::Fail(std::string("json: ") + simdjson::error_message(error));
  };
  std::vector<AdapterType> types;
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
// strings are the raw tokens.
util::Status ReadProxy(dom::element value, Proxy& out, const AdapterType* raw_type) {
  util::Status status = ForEachMember(value, "an entry of \"proxies\"", [&](std::string_view key, dom::element member) -> util::Status {
    if (KeyIs(key, "all")) return ReadMembers(member, out.All);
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

}  // namespace

util::Status ProxyName::UnmarshalJSON(std::string_view raw) {
  Document document;
  if (util::Status status = document.Parse(raw); !status) return status;
  return ReadName(document.Root(), *this, "a proxy name");
}

util::Result<Proxies> DecodeProxies(std::string_view json) {
  Document document;
  if (util::Status status = document.Parse(json); !status) return std::unexpected(std::move(status.error()));
  std::vector<AdapterType> raw_types;
  const bool use_raw_types = document.HasBackslash();
  if (use_raw_types) {
    auto types = RawEntryTypes(document.Text());
    if (!types) return std::unexpected(std::move(types.error()));
    raw_types = std::move(*types);
  }
  std::size_t next_raw_type = 0;

  Proxies proxies;
  util::Status status = ForEachMember(document.Root(), "a proxies listing", [&](std::string_view key, dom::element value) -> util::Status {
    if (!KeyIs(key, "proxies")) return {};
    proxies.Proxies = ProxyMap();  // a later "proxies" replaces an earlier one
    if (value.is_null()) return {};
    dom::object entries;
    if (value.get(entries) != simdjson::SUCCESS) return std::unexpected(TypeError(value, "\"proxies\"", "an object"));
    proxies.Proxies.Reserve(entries.size());
    for (auto [name, entry] : entries) {
      const AdapterType* raw_type = nullptr;
      if (use_raw_types) {
        if (next_raw_type == raw_types.size()) return util::Fail("json: internal error: the two readings of the listing disagree");
        raw_type = &raw_types[next_raw_type++];
      }
      Proxy proxy;
      if (util::Status read = ReadProxy(entry, proxy, raw_type); !read) return read;
      proxies.Proxies.Put(std::string(name), std::move(proxy));
    }
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return proxies;
}

}  // namespace model
