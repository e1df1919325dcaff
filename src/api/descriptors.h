#pragma once

#include <cstdint>

namespace api {

/// Descriptors kept free of connections: the terminal, the settings file,
/// curl's wake-up pair and resolver, and whatever else the process opens.
inline constexpr std::uint64_t kDescriptorReserve = 64;

/// How many connections may be open at once under a soft descriptor limit.
[[nodiscard]] long ConnectionBudget(std::uint64_t soft_limit);

/// Raises the soft RLIMIT_NOFILE to the hard limit and returns the
/// connection budget under the limit then in force.
[[nodiscard]] long RaiseDescriptorLimit();

}  // namespace api
