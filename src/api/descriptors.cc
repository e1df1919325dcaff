#include "api/descriptors.h"

#include <algorithm>

#include "util/descriptor_table.h"

namespace api {
namespace {

// Beyond this the limit is treated as unbounded; it also keeps the budget
// within a 32-bit long.
constexpr std::uint64_t kLargestLimit = util::kUnlimitedDescriptors;

// What a transfer to a named host, or through a proxy, holds at most.
constexpr long kMostPerTransfer = 2;

}  // namespace

long ConnectionBudget(std::uint64_t soft_limit) {
  std::uint64_t limit = std::min(soft_limit, kLargestLimit);
  std::uint64_t budget = limit > 2 * kDescriptorReserve ? limit - kDescriptorReserve : limit / 2;
  return static_cast<long>(std::max<std::uint64_t>(budget, 1));
}

long DescriptorTableSlot(long budget, long slots, long running, long idle) {
  long transfers = std::min(slots, running * kMostPerTransfer);
  return std::min(budget, transfers + idle + static_cast<long>(kDescriptorReserve));
}

void PrepareDescriptorTable(long budget, long slots, long running, long idle) {
  (void)util::GrowDescriptorTable(DescriptorTableSlot(budget, slots, running, idle));
}

long RaiseDescriptorLimit() {
  auto soft = util::RaiseDescriptorLimit();
  return ConnectionBudget(soft ? *soft : 1024);
}

}  // namespace api
