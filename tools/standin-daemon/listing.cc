/*
 * Holds the proxies and groups the daemon reports, writes them as JSON and changes a group's
 * current member. DefaultEntries and GeneratedEntries build entry vectors that end with a GLOBAL
 * group computed from everything before it, and the Listing constructor indexes such a vector by
 * name. The JSON methods, Has and Select then work under one mutex, so a reader sees a group's
 * member either before or after a change. Entries are not added or removed after construction,
 * which keeps the stored positions valid.
 */
#include "listing.h"

#include <cstdio>

#include "util/json_string.h"

namespace standin {
namespace {

const std::string kNotFound = R"({"message":"Resource not found"})";

/// GLOBAL lists every group and proxy but itself, groups first, as the
/// daemon does.
Entry GlobalOf(const std::vector<Entry>& entries) {
  Entry global{"GLOBAL", "Selector", {}, ""};
  // Two passes over the same vector keep the given order within each half: DIRECT, Asia (a group),
  // Tokyo/02 become Asia, DIRECT, Tokyo/02, and Asia is the current member.
  for (const Entry& e : entries) {
    if (e.IsGroup()) global.all.push_back(e.name);
  }
  for (const Entry& e : entries) {
    if (!e.IsGroup()) global.all.push_back(e.name);
  }
  // With no entries there is no front() to read; GLOBAL then has neither members nor a current
  // one, and IsGroup() is false for it.
  global.now = global.all.empty() ? "" : global.all.front();
  return global;
}

}  // namespace

Listing::Listing(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // If two entries share a name the later one wins the index: ProxiesJson would still write both,
  // but EntryJson and Select would reach only the last.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].name] = i;
}

// Appends to the caller's string, so ProxiesJson builds the whole listing in one buffer. Takes no
// lock itself: both callers already hold mutex_, which must not be locked twice by one thread.
void Listing::AppendEntry(std::string& out, const Entry& entry) {
  out += "{\"name\":";
  util::AppendJsonString(out, entry.name);
  out += ",\"type\":";
  util::AppendJsonString(out, entry.type);
  if (entry.IsGroup()) {
    out += ",\"now\":";
    util::AppendJsonString(out, entry.now);
    out += ",\"all\":[";
    for (std::size_t i = 0; i < entry.all.size(); ++i) {
      if (i > 0) out += ',';
      util::AppendJsonString(out, entry.all[i]);
    }
    out += ']';
  }
  // Keys the client has no field for; it must skip them.
  out += ",\"history\":[],\"udp\":";
  out += entry.type == "Reject" ? "false" : "true";
  out += '}';
}

std::string Listing::ProxiesJson() const {
  // Held until the text is complete, so the listing is one snapshot even while other threads call
  // Select.
  std::lock_guard lock(mutex_);
  std::string out = "{\"proxies\":{";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) out += ',';
    util::AppendJsonString(out, entries_[i].name);
    out += ':';
    AppendEntry(out, entries_[i]);
  }
  out += "}}";
  return out;
}

std::optional<std::string> Listing::EntryJson(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  std::string out;
  AppendEntry(out, entries_[it->second]);
  return out;
}

bool Listing::Has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return index_.contains(name);
}

Answer Listing::Select(const std::string& group, const std::string& member) {
  // One lock covers both the checks and the write. The type is checked before the members, so a
  // single proxy or a URLTest group gets the Selector message whatever member was asked for, and
  // now changes only on an exact match.
  std::lock_guard lock(mutex_);
  auto it = index_.find(group);
  if (it == index_.end()) return {404, kNotFound};
  Entry& entry = entries_[it->second];
  if (entry.type != "Selector") return {400, R"({"message":"Must be a Selector"})"};
  for (const std::string& candidate : entry.all) {
    if (candidate == member) {
      entry.now = member;
      return {204, ""};
    }
  }
  return {400, R"({"message":"Selector update error: not found"})"};
}

std::vector<Entry> DefaultEntries() {
  // Names such as "Tokyo/02" and "Home #1 100% ?x" hold characters that a client must
  // percent-encode to fit them into one path segment.
  std::vector<Entry> e = {
      {"DIRECT", "Direct", {}, ""},
      {"REJECT", "Reject", {}, ""},
      {"🇭🇰 Hong Kong 01", "Shadowsocks", {}, ""},
      {"🇭🇰 Hong Kong 02", "Vmess", {}, ""},
      {"🇯🇵 Tokyo/02", "Vmess", {}, ""},
      {"🇯🇵 Osaka 03", "Shadowsocks", {}, ""},
      {"🇸🇬 Singapore 01", "Socks5", {}, ""},
      {"🇸🇬 Singapore Broken 02", "Http", {}, ""},
      {"🇺🇸 Los Angeles 01", "Trojan", {}, ""},
      {"🇺🇸 San Jose Lost 02", "Shadowsocks", {}, ""},
      {"🇩🇪 Frankfurt 01", "Vmess", {}, ""},
      {"Home #1 100% ?x", "Http", {}, ""},
  };
  e.push_back({"Asia", "Selector",
               {"🇭🇰 Hong Kong 01", "🇭🇰 Hong Kong 02", "🇯🇵 Tokyo/02", "🇯🇵 Osaka 03",
                "🇸🇬 Singapore 01", "🇸🇬 Singapore Broken 02"},
               "🇭🇰 Hong Kong 02"});
  e.push_back({"Auto", "URLTest",
               {"🇭🇰 Hong Kong 01", "🇯🇵 Tokyo/02", "🇸🇬 Singapore 01", "🇺🇸 Los Angeles 01"},
               "🇯🇵 Tokyo/02"});
  e.push_back({"Fallback", "Fallback",
               {"🇺🇸 Los Angeles 01", "🇺🇸 San Jose Lost 02", "🇩🇪 Frankfurt 01"},
               "🇺🇸 Los Angeles 01"});
  e.push_back({"Balance", "LoadBalance", {"🇭🇰 Hong Kong 01", "🇭🇰 Hong Kong 02"}, "🇭🇰 Hong Kong 01"});
  e.push_back({"Auto/Region", "Selector", {"Asia", "Auto", "🇩🇪 Frankfurt 01"}, "Asia"});
  e.push_back({"Proxy", "Selector",
               {"Auto", "Fallback", "Balance", "Asia", "Auto/Region", "🇭🇰 Hong Kong 01",
                "🇭🇰 Hong Kong 02", "🇯🇵 Tokyo/02", "🇯🇵 Osaka 03", "🇸🇬 Singapore 01",
                "🇸🇬 Singapore Broken 02", "🇺🇸 Los Angeles 01", "🇺🇸 San Jose Lost 02",
                "🇩🇪 Frankfurt 01", "Home #1 100% ?x", "DIRECT"},
               "Auto"});
  e.push_back({"Streaming 📺", "Selector",
               {"Proxy", "Asia", "🇯🇵 Tokyo/02", "🇺🇸 Los Angeles 01", "DIRECT"}, "Proxy"});
  e.push_back({"Final", "Selector", {"Proxy", "DIRECT", "REJECT"}, "Proxy"});
  // Has to come last, because GLOBAL lists only what is in the vector at this moment. GlobalOf
  // finishes reading before push_back changes it.
  e.push_back(GlobalOf(e));
  return e;
}

std::vector<Entry> GeneratedEntries(std::size_t count) {
  struct Region {
    const char* flag;
    const char* name;
  };
  static constexpr Region kRegions[] = {
      {"🇭🇰", "Hong Kong"}, {"🇯🇵", "Tokyo"},     {"🇸🇬", "Singapore"}, {"🇺🇸", "Los Angeles"},
      {"🇩🇪", "Frankfurt"}, {"🇬🇧", "London"},    {"🇰🇷", "Seoul"},     {"🇹🇼", "Taipei"},
  };
  constexpr std::size_t kRegionCount = std::size(kRegions);
  static constexpr const char* kKinds[] = {"Shadowsocks", "Vmess", "Socks5", "Http", "Trojan"};

  std::vector<Entry> e = {{"DIRECT", "Direct", {}, ""}, {"REJECT", "Reject", {}, ""}};
  std::vector<Entry> regions;
  for (const Region& r : kRegions) regions.push_back({r.name + std::string(" Nodes"), "Selector", {}, ""});
  Entry everything{"All Nodes", "Selector", {}, ""};
  for (std::size_t i = 0; i < count; ++i) {
    // Regions and kinds are dealt out in turn. With 8 regions and 5 kinds, i = 9 gives region 1
    // (Tokyo), kind 4 (Trojan) and a name ending in 0010.
    const Region& r = kRegions[i % kRegionCount];
    char number[24];
    // The width is a minimum, so numbers above 9999 are written in full. A space, the 20 digits of
    // the largest 64-bit value and the terminator take 22 of the 24 bytes.
    std::snprintf(number, sizeof number, " %04zu", i + 1);
    std::string name = std::string(r.flag) + " " + r.name + number;
    e.push_back({name, kKinds[i % std::size(kKinds)], {}, ""});
    regions[i % kRegionCount].all.push_back(name);
    everything.all.push_back(name);
  }
  Entry proxy{"Proxy", "Selector", {"All Nodes"}, "All Nodes"};
  for (Entry& region : regions) {
    // With fewer than 8 proxies the later regions stay empty and are left out of both the listing
    // and the Proxy group; a count of 3 keeps Hong Kong, Tokyo and Singapore.
    if (region.all.empty()) continue;
    region.now = region.all.front();
    // The name is copied before the move below, after which region no longer holds it.
    proxy.all.push_back(region.name);
    e.push_back(std::move(region));
  }
  proxy.all.push_back("DIRECT");
  // The current member is the first generated proxy when there is one. With a count of 0 it stays
  // empty here and becomes DIRECT below, the sole member by then.
  if (!everything.all.empty()) everything.now = everything.all.front();
  everything.all.push_back("DIRECT");
  if (everything.now.empty()) everything.now = "DIRECT";
  e.push_back(std::move(everything));
  e.push_back(std::move(proxy));
  e.push_back(GlobalOf(e));
  return e;
}

}  // namespace standin
