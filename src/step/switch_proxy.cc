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
    if (proxy.Type.Is(model::AdapterType::Selector) && name != kGlobal) names.emplace_back(name);
  }
  return names;
}

namespace {

// Row `index` of a group's member list; 0 is the latency-test row.
model::ProxyName memberRow(const model::ProxyMap& proxies, const model::Proxy& group, std::size_t index) {
  if (index == 0) {
    return model::ProxyName{.ItemType = model::RowKind::LatencyTest, .Name = std::string(kLatencyRow), .ExtraInfo = {}};
  }
  const std::string_view member = group.All[index - 1];
  const model::Proxy* own = proxies.Find(member);
  return model::ProxyName{.Now = member == group.Now,
                          .ItemType = model::RowKind::Member,
                          .Name = std::string(member),
                          .ExtraInfo = own ? std::string(own->Now) : std::string()};
}

}  // namespace

std::vector<model::ProxyName> memberRows(const model::ProxyMap& proxies, const model::Proxy& group) {
  std::vector<model::ProxyName> rows;
  rows.reserve(group.All.size() + 1);
  for (std::size_t i = 0; i <= group.All.size(); ++i) rows.push_back(memberRow(proxies, group, i));
  return rows;
}

util::Result<std::unique_ptr<Step>> SwitchProxy::Run() {
  const model::Config config = TRY(Client.GetConfigs());
  auto listing = Client.GetProxies();
  if (!listing) return std::unexpected(listing.error());
  const model::ProxyMap& proxies = listing->Proxies;

  // An answer without a mode is taken for a mode with groups to choose
  // from: the group list shows whatever the daemon has.
  if (config.Mode == model::Global) {
    const model::Proxy* global = proxies.Find(kGlobal);
    return UpdateProxy(proxies, global ? *global : model::Proxy{}, std::string(kGlobal),
                       std::string(kGlobalLabel));
  }

  std::vector<std::string> groups = selectorGroups(proxies);
  if (groups.empty()) {
    util::WriteOut(tui::MarkWarn() + " " + std::string(kNoGroups));
    return std::move(LastStep);
  }
  const tui::Choice choice = TRY(tui::Show(tui::SelectList{std::string(kGroupLabel), groups}));
  const std::string& name = groups[choice.Index];
  return UpdateProxy(proxies, *proxies.Find(name), name, name);
}

util::Result<std::unique_ptr<Step>> SwitchProxy::UpdateProxy(const model::ProxyMap& proxies,
                                                             const model::Proxy& group,
                                                             const std::string& group_name,
                                                             const std::string& label) {
  // The rows' texts are made only as they are shown: a group of every proxy
  // would otherwise hold a text per member besides the listing.
  auto row_text = [&](std::size_t index) { return memberRow(proxies, group, index).String(); };
  const tui::Choice choice =
      TRY(tui::Show(tui::SelectList{.Label = label, .MakeRow = row_text, .RowCount = group.All.size() + 1}));

  if (choice.Index == 0) {
    // Afterwards the selection starts over, so the new labels are shown.
    auto again = std::make_unique<SwitchProxy>(Client, std::move(LastStep));
    return std::make_unique<LatencyTest>(Client, std::move(again), memberRows(proxies, group));
  }
  // Sent even for the current member: the daemon's answer decides.
  TRY(Client.UpdateProxy(group_name, std::string(group.All[choice.Index - 1])));
  return std::move(LastStep);
}

}  // namespace step
