#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// The command that runs a program and its arguments (appended to it) in a
/// user, network and process namespace of its own, where 127.0.0.1:9090,
/// the default address, is a stand-in daemon started there; `dir` takes the
/// daemon's announcement. None, and `why`, when this machine does not allow
/// such a namespace: the caller skips, never reaching the machine's own
/// 127.0.0.1:9090.
[[nodiscard]] std::optional<std::vector<std::string>> OwnNetwork(const std::string& dir, std::string& why);

}  // namespace testsupport
