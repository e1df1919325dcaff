#pragma once

#include <cstdint>

namespace api {

/// Descriptors kept free of connections: the terminal, the settings file,
/// curl's wake-up pair and resolver, and whatever else the process opens.
inline constexpr std::uint64_t kDescriptorReserve = 64;

/// How many connections may be open at once under a soft descriptor limit.
[[nodiscard]] long ConnectionBudget(std::uint64_t soft_limit);

/// The descriptor the table is grown to before the loop threads start:
/// room for every descriptor the loops' transfers may hold at once (their
/// `slots`, or two for each of the `running` transfers if fewer), their
/// `idle` connections and the reserve, within the budget. Two a transfer
/// is what a named host or a proxy takes; the address can change within a
/// process, and a larger table costs only a few kilobytes.
[[nodiscard]] long DescriptorTableSlot(long budget, long slots, long running, long idle);

/// Grows the descriptor table to `DescriptorTableSlot` while the process
/// has no loop threads yet, so that their first burst of sockets does not
/// wait for the kernel to grow a shared table (`util::GrowDescriptorTable`).
/// A failure only forgoes the speed-up.
void PrepareDescriptorTable(long budget, long slots, long running, long idle);

/// Raises the soft RLIMIT_NOFILE to the hard limit and returns the
/// connection budget under the limit then in force.
[[nodiscard]] long RaiseDescriptorLimit();

}  // namespace api
