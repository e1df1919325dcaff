#include "api/descriptors.h"

#include <sys/resource.h>

#include <algorithm>

#include "util/descriptor_table.h"

namespace api {
namespace {

// Beyond this the limit is treated as unbounded; it also keeps the budget
// within a 32-bit long.
constexpr std::uint64_t kLargestLimit = 1u << 20;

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
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return ConnectionBudget(1024);
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // The kernel refuses an unlimited descriptor count; try its usual ceiling.
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
      raised.rlim_cur = kLargestLimit;
      if (setrlimit(RLIMIT_NOFILE, &raised) != 0) raised = limit;
    }
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  std::uint64_t soft = limit.rlim_cur == RLIM_INFINITY ? kLargestLimit
                                                       : static_cast<std::uint64_t>(limit.rlim_cur);
  return ConnectionBudget(soft);
}

}  // namespace api
