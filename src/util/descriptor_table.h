#pragma once

#include <cstdint>

#include "util/error.h"

namespace util {

/// Grows the process's descriptor table so that it has room for descriptor
/// `slot` (at most the last one the soft RLIMIT_NOFILE allows), by placing a
/// duplicate at `slot` or above and closing it again.
///
/// The kernel grows the table by doubling as descriptors are opened, and
/// while several threads share it each doubling waits for an RCU grace
/// period (tens of milliseconds under load); it never shrinks it. Called
/// before a process starts the threads that open its connections, the
/// table grows once, at no such cost.
[[nodiscard]] Status GrowDescriptorTable(long slot);

/// The soft descriptor limit taken for an unlimited one: the kernel refuses
/// an unlimited soft limit, and allows this many by default.
inline constexpr std::uint64_t kUnlimitedDescriptors = 1u << 20;

/// Raises the soft RLIMIT_NOFILE to the hard limit (to
/// `kUnlimitedDescriptors` when that is unlimited), for a process that
/// holds a descriptor per connection; children inherit it. Returns the soft
/// limit then in force, `kUnlimitedDescriptors` for an unlimited one; an
/// error only when the limit cannot be read. A refused raise leaves the
/// limit as it was.
[[nodiscard]] Result<std::uint64_t> RaiseDescriptorLimit();

}  // namespace util
