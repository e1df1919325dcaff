#include "step/switch_proxy.h"

#include <string_view>

#include "step/latency.h"
#include "tui/tui.h"
#include "util/diag.h"

namespace step {
namespace {

constexpr std::string_view kGlobal = "GLOBAL";
constexpr std::string_view kGlobalLabel = "Select Global Proxy";
constexpr std::string_view kGroupLabel = "Proxy Mode";
constexpr std::string_view kLatencyRow = "Latency Test";
constexpr std::string_view kNoGroups = "There are currently no proxies to select.\n";

}  // namespace

std::vector<std::string> selectorGroups(const model::ProxyMap& proxies) {
  std::vector<std::string> names;
  for (const auto& [name, proxy] : proxies.Entries()) {
    if (proxy.Type.Is(model::AdapterType::Selector) && name != kGlobal) names.push_back(name);
  }
  return names;
}

std::vector<model::ProxyName> memberRows(const model::ProxyMap& proxies, const model::Proxy& group) {
  std::vector<model::ProxyName> rows;
  rows.reserve(group.All.size() + 1);
  rows.push_back(model::ProxyName{.ItemType = model::RowKind::LatencyTest,
                                  .Name = std::string(kLatencyRow),
                                  .ExtraInfo = {}});
  for (const model::ProxyName& member : group.All) {
    const model::Proxy* own = proxies.Find(member.Name);
    rows.push_back(model::ProxyName{.Now = member.Name == group.Now,
                                    .ItemType = model::RowKind::Member,
                                    .Name = member.Name,
                                    .ExtraInfo = own ? own->Now : std::string()});
  }
  return rows;
}

util::Result<std::unique_ptr<Step>> SwitchProxy::Run() {
  auto config = Client.GetConfigs();
  if (!config) return std::unexpected(config.error());
  auto listing = Client.GetProxies();
  if (!listing) return std::unexpected(listing.error());
  const model::ProxyMap& proxies = listing->Proxies;

  // An answer without a mode is taken for a mode with groups to choose
  // from: the group list shows whatever the daemon has.
  if (config->Mode == model::Global) {
    const model::Proxy* global = proxies.Find(kGlobal);
    return UpdateProxy(proxies, global ? *global : model::Proxy{}, std::string(kGlobal),
                       std::string(kGlobalLabel));
  }

  std::vector<std::string> groups = selectorGroups(proxies);
  if (groups.empty()) {
    util::WriteOut(tui::MarkWarn() + " " + std::string(kNoGroups));
    return std::move(LastStep);
  }
  auto choice = tui::Show(tui::SelectList{std::string(kGroupLabel), groups});
  if (!choice) return std::unexpected(choice.error());
  const std::string& name = groups[choice->Index];
  return UpdateProxy(proxies, *proxies.Find(name), name, name);
}

util::Result<std::unique_ptr<Step>> SwitchProxy::UpdateProxy(const model::ProxyMap& proxies,
                                                             const model::Proxy& group,
                                                             const std::string& group_name,
                                                             const std::string& label) {
  std::vector<model::ProxyName> rows = memberRows(proxies, group);
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const model::ProxyName& row : rows) texts.push_back(row.String());

  auto choice = tui::Show(tui::SelectList{label, std::move(texts)});
  if (!choice) return std::unexpected(choice.error());
  const model::ProxyName& chosen = rows[choice->Index];

  if (chosen.ItemType == model::RowKind::LatencyTest) {
    // Afterwards the selection starts over, so the new labels are shown.
    auto again = std::make_unique<SwitchProxy>(Client, std::move(LastStep));
    return std::make_unique<LatencyTest>(Client, std::move(again), std::move(rows));
  }
  // Sent even for the current member: the daemon's answer decides.
  auto changed = Client.UpdateProxy(group_name, chosen.Name);
  if (!changed) return std::unexpected(changed.error());
  return std::move(LastStep);
}

}  // namespace step
