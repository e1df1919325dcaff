#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace ctl {

/// The progress line of a latency test: done/total, a bar and the time so
/// far ("  37/120 [######..............] 1.2s"). Plain text, no line end:
/// the caller draws it in place.
std::string ProgressText(std::size_t done, std::size_t total, std::chrono::milliseconds elapsed);

}  // namespace ctl
