#pragma once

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

/// The rows of a group's member list: the "Latency Test" row, then one row
/// per member with the member's own current member as extra information
/// and the group's current member marked.
std::vector<model::ProxyName> memberRows(const model::ProxyMap& proxies, const model::Proxy& group);

/// The screen behind "Select Proxy": the member of a selector group (in
/// global mode, of "GLOBAL") the daemon routes through, and the way into
/// the latency test of that group.
struct SwitchProxy : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

  /// Shows the member list of `group` under `label` and acts on the choice:
  /// sends the member change for `group_name` and hands on LastStep, or
  /// hands on the latency test of the rows shown.
  [[nodiscard]] util::Result<std::unique_ptr<Step>> UpdateProxy(const model::ProxyMap& proxies,
                                                                const model::Proxy& group,
                                                                const std::string& group_name,
                                                                const std::string& label);
};

}  // namespace step
