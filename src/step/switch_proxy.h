#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "model/type.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// The names of the groups a user may switch outside global mode: the
/// Selector entries but "GLOBAL", in the order of the listing.
std::vector<std::string> selectorGroups(const model::ProxyMap& proxies);

/// Row `index` of a group's member list: 0 is the "Latency Test" row, then
/// one row per member with the member's own current member as extra
/// information and the group's current member marked. Made as it is drawn.
model::ProxyName memberRow(const model::ProxyMap& proxies, const model::Proxy& group, std::size_t index);
/// The number of rows in the member list of `group`.
inline std::size_t memberRowCount(const model::Proxy& group) { return group.All.size() + 1; }

/// The screen behind "Select Proxy": the member of a selector group (in
/// global mode, of "GLOBAL") the daemon routes through, and the way into
/// the latency test of that group.
struct SwitchProxy : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

  /// Shows the member list of `group` under `label` and acts on the choice:
  /// sends the member change for `group_name` and hands on LastStep, or
  /// hands on the latency test of the rows shown.
  /// The latency test keeps `proxies`, whose group `group` belongs to.
  [[nodiscard]] util::Result<std::unique_ptr<Step>> UpdateProxy(std::shared_ptr<const model::ProxyMap> proxies,
                                                                const model::Proxy& group,
                                                                const std::string& group_name,
                                                                const std::string& label);
};

}  // namespace step
