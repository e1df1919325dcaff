// The commands that read the listing or the mode and change one thing.

#include "ctl/commands.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/suggest.h"
#include "model/figures.h"
#include "model/groups.h"
#include "util/terminal_text.h"

namespace ctl {
namespace {

constexpr std::string_view kCurrentMark = "*";

// The names as the completion takes them: raw, one a line, those holding
// a line feed left out. A terminal gets them through the terminal-safe
// filter, as every other text of the daemon.
Fallible<void> printNames(const std::vector<std::string_view>& names) {
  const bool terminal = OutputIsTerminal();
  std::string out, hidden;
  for (std::string_view name : names) {
    if (name.find('\n') != std::string_view::npos) continue;
    if (terminal) {
      util::AppendSafeLine(out, Hidden(name, hidden));
    } else {
      out += Hidden(name, hidden);
    }
    out += '\n';
    TRY(PrintWhenFull(out));
  }
  return Print(out);
}

void appendNullableString(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += "null";
  } else {
    AppendJsonValue(out, text);
  }
}

}  // namespace

Fallible<void> ConnectionStatus(const Args& args, const api::Client& client) {
  const Listing& listing = *TRY(GetListing(client, kNoDaemon));
  const model::ProxyMode mode = TRY(GetMode(client));
  const std::string url = ShownUrl(client.BaseURL);
  const std::size_t entries = listing.Proxies.Proxies.size();
  const std::size_t groups = model::Groups(listing.Proxies.Proxies, model::GlobalGroup::Kept).size();
  if (args.Json) {
    std::string out = "{";
    AppendStringField(out, "url", url);
    out += ',';
    AppendStringField(out, "mode", model::String(mode));
    out += ",\"entries\":" + std::to_string(entries) + ",\"groups\":" + std::to_string(groups) + "}\n";
    return Print(out);
  }
  return Print(Columns({{url, std::string(model::String(mode)), std::to_string(entries) + " entries",
                         std::to_string(groups) + " groups"}},
                       OutputIsTerminal()));
}

Fallible<void> Mode(const Args& args, const api::Client& client) {
  if (!args.Operands.empty()) {
    const std::string& word = args.Operands.front();
    for (model::ProxyMode mode : {model::Global, model::Rule, model::Direct}) {
      if (word == model::String(mode)) return Changed("PATCH", client.UpdateMode(mode));
    }
    return Fail(kUsage, "no mode \"" + word + "\": global, rule or direct");
  }
  const model::ProxyMode mode = TRY(GetMode(client));
  if (args.Json) return Print("{\"mode\":\"" + std::string(model::String(mode)) + "\"}\n");
  return Print(std::string(model::String(mode)) + "\n");
}

Fallible<void> GroupList(const Args& args, const api::Client& client) {
  const Listing& listing = *TRY(GetListing(client));
  const auto groups = model::Groups(listing.Proxies.Proxies, model::GlobalGroup::Kept);
  if (args.Names) {
    std::vector<std::string_view> names;
    for (const auto* group : groups) names.push_back(group->first);
    return printNames(names);
  }
  if (args.Json) {
    std::string out = "[";
    for (const auto* group : groups) {
      if (group != groups.front()) out += ',';
      out += '{';
      AppendStringField(out, "name", group->first);
      out += ',';
      AppendKey(out, "now");
      appendNullableString(out, group->second.Now);
      out += ",\"members\":" + std::to_string(group->second.All.size()) + "}";
      TRY(PrintWhenFull(out));
    }
    return Print(out + "]\n");
  }
  return PrintColumns(
      groups.size(),
      [&](std::size_t i) {
        return std::vector<std::string>{std::string(groups[i]->first), std::string(groups[i]->second.Now)};
      },
      OutputIsTerminal());
}

Fallible<void> Members(const Args& args, const api::Client& client) {
  const Listing& listing = *TRY(GetListing(client));
  const model::ProxyMap& proxies = listing.Proxies.Proxies;
  const model::Proxy& group = *TRY(FindGroup(proxies, args.Operands[0]));
  if (args.Names) return printNames(group.All);

  const std::unordered_set<std::string_view> wanted(group.All.begin(), group.All.end());
  auto details = model::DecodeEntryDetails(*listing.Body, wanted);
  if (!details) return Fail(kFailed, details.error().message);
  auto detailOf = [&](std::string_view name) -> model::EntryDetail {
    auto found = details->find(name);
    return found == details->end() ? model::EntryDetail{} : found->second;
  };
  if (args.Json) {
    std::string out = "[";
    for (std::size_t i = 0; i < group.All.size(); ++i) {
      const std::string_view name = group.All[i];
      const model::EntryDetail detail = detailOf(name);
      if (i > 0) out += ',';
      out += '{';
      AppendStringField(out, "name", name);
      out += ',';
      AppendKey(out, "type");
      if (detail.Type && proxies.Find(name) != nullptr) {
        AppendJsonValue(out, *detail.Type);
      } else {
        out += "null";
      }
      out += ",\"now\":";
      out += name == group.Now ? "true" : "false";
      out += ",\"delay\":" + (detail.LastDelay == 0 ? std::string("null") : std::to_string(detail.LastDelay)) + "}";
      TRY(PrintWhenFull(out));
    }
    return Print(out + "]\n");
  }
  return PrintColumns(
      group.All.size(),
      [&](std::size_t i) {
        const std::string_view name = group.All[i];
        const model::EntryDetail detail = detailOf(name);
        return std::vector<std::string>{name == group.Now ? std::string(kCurrentMark) : "", std::string(name),
                                        detail.Type.value_or(""),
                                        detail.LastDelay == 0 ? "" : model::HumanLatency::Format(detail.LastDelay)};
      },
      OutputIsTerminal());
}

Fallible<void> Select(const Args& args, const api::Client& client) {
  const Listing& listing = *TRY(GetListing(client));
  const std::string& name = args.Operands[0];
  const std::string& member = args.Operands[1];
  const model::Proxy& group = *TRY(FindGroup(listing.Proxies.Proxies, name));
  if (std::ranges::find(group.All, std::string_view(member)) == group.All.end()) {
    return std::unexpected(
        WithSuggestions({kUsage, "no member " + Quoted(member) + " in the group " + Quoted(name)}, group.All, member));
  }
  return Changed("PUT", client.UpdateProxy(name, member));
}

}  // namespace ctl
