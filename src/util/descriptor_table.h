#pragma once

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

}  // namespace util
