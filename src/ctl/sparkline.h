#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace ctl {

/// The samples as a row of block characters, one each, scaled to the
/// largest: "▁" for nothing, "█" for the largest.
std::string Sparkline(const std::deque<std::uint64_t>& samples);

}  // namespace ctl
