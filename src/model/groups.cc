#include "model/groups.h"

namespace model {
namespace {

constexpr long kUnavailable = 503;
constexpr long kTimedOut = 504;
constexpr std::string_view kUnavailableLabel = "Error";
constexpr std::string_view kTimedOutLabel = "Timeout";

}  // namespace

bool IsGroup(std::string_view name, const Proxy& proxy, GlobalGroup global) {
  if (name == kGlobalGroup) return global == GlobalGroup::Kept;
  return proxy.Type.Is(AdapterType::Selector);
}

std::vector<const ProxyMap::Entry*> Groups(const ProxyMap& proxies, GlobalGroup global) {
  std::vector<const ProxyMap::Entry*> groups;
  for (const auto& entry : proxies.Entries()) {
    if (IsGroup(entry.first, entry.second, global)) groups.push_back(&entry);
  }
  return groups;
}

std::optional<std::string_view> ProbeVerdict(long status) {
  if (status == kUnavailable) return kUnavailableLabel;
  if (status == kTimedOut) return kTimedOutLabel;
  return std::nullopt;
}

}  // namespace model
