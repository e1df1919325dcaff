#include "step/switch_proxy.h"

#include <span>
#include <string_view>
#include <utility>

#include "model/groups.h"
#include "step/latency.h"
#include "tui/tui.h"
#include "util/diag.h"
#include "util/terminal_text.h"

namespace step {
namespace {

constexpr std::string_view kGlobalLabel = "Select Global Proxy";
constexpr std::string_view kGroupLabel = "Proxy Mode";
constexpr std::string_view kLatencyRow = "Latency Test";
constexpr std::string_view kNoGroups = "There are currently no proxies to select.\n";

}  // namespace

std::vector<std::string> selectorGroups(const model::ProxyMap& proxies) {
  std::vector<std::string> names;
  for (const auto* group : model::Groups(proxies, model::GlobalGroup::LeftOut)) names.emplace_back(group->first);
  return names;
}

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

util::Result<std::unique_ptr<Step>> SwitchProxy::Run() {
  const model::Config config = TRY(Client.GetConfigs());
  model::Proxies listing = TRY(Client.GetProxies());
  // Shared with a latency test started from the member list, which reads
  // its member names from it.
  auto proxies = std::make_shared<const model::ProxyMap>(std::move(listing.Proxies));

  // An answer without a mode is taken for a mode with groups to choose
  // from: the group list shows whatever the daemon has.
  if (config.Mode == model::Global) {
    static const model::Proxy kNoGroup;
    const model::Proxy* global = proxies->Find(model::kGlobalGroup);
    return UpdateProxy(proxies, global ? *global : kNoGroup, std::string(model::kGlobalGroup), std::string(kGlobalLabel));
  }

  std::vector<std::string> groups = selectorGroups(*proxies);
  if (groups.empty()) {
    util::WriteOut(tui::MarkWarn() + " " + std::string(kNoGroups));
    return std::move(LastStep);
  }
  // Shown made safe; the chosen group is found by its index, its name as
  // the daemon sent it.
  std::vector<std::string> rows;
  rows.reserve(groups.size());
  for (const std::string& name : groups) rows.push_back(util::SafeLine(name));
  const tui::Choice choice = TRY(tui::Show(tui::SelectList{std::string(kGroupLabel), std::move(rows)}));
  const std::string& name = groups[choice.Index];
  return UpdateProxy(proxies, *proxies->Find(name), name, name);
}

util::Result<std::unique_ptr<Step>> SwitchProxy::UpdateProxy(std::shared_ptr<const model::ProxyMap> proxies,
                                                             const model::Proxy& group,
                                                             const std::string& group_name,
                                                             const std::string& label) {
  // The rows' texts are made only as they are shown: a group of every proxy
  // would otherwise hold a text per member besides the listing.
  auto row_text = [&](std::size_t index) { return memberRow(*proxies, group, index).String(); };
  const tui::Choice choice =
      TRY(tui::Show(tui::SelectList{.Label = label, .MakeRow = row_text, .RowCount = memberRowCount(group)}));

  if (choice.Index == 0) {
    // Afterwards the selection starts over, so the new labels are shown.
    auto again = std::make_unique<SwitchProxy>(Client, std::move(LastStep));
    return std::make_unique<LatencyTest>(Client, std::move(again), std::move(proxies), std::span(group.All));
  }
  // Sent even for the current member: the daemon's answer decides.
  TRY(Client.UpdateProxy(group_name, std::string(group.All[choice.Index - 1])));
  return std::move(LastStep);
}

}  // namespace step
