#pragma once

// What both programs mean by a group and by the daemon's verdict on a
// probe.

#include <optional>
#include <string_view>
#include <vector>

#include "model/type.h"

namespace model {

/// The name under which the daemon keeps its own group, switched in
/// global mode.
inline constexpr std::string_view kGlobalGroup = "GLOBAL";

/// How a group filter takes the daemon's own group: left out (the screens
/// switch it in global mode only) or kept whatever its type (zorvactl,
/// which has no mode to go through).
enum class GlobalGroup { LeftOut, Kept };

/// Whether the entry `name` is a group to switch: a Selector entry, with
/// "GLOBAL" (compared byte for byte) as `global` says.
[[nodiscard]] bool IsGroup(std::string_view name, const Proxy& proxy, GlobalGroup global);

/// The groups of a listing in its order.
[[nodiscard]] std::vector<const ProxyMap::Entry*> Groups(const ProxyMap& proxies, GlobalGroup global);

/// The label of the daemon's verdict on a probe it answered with `status`:
/// "Error" for 503 (the probe failed), "Timeout" for 504; nothing for any
/// other status, which is no verdict but a failure.
[[nodiscard]] std::optional<std::string_view> ProbeVerdict(long status);

}  // namespace model
