/*
 * Scales counts to their own maximum, so rows with different maxima cannot be compared by height.
 */
#include "ctl/sparkline.h"

#include <algorithm>
#include <string_view>

namespace ctl {

std::string Sparkline(const std::deque<std::uint64_t>& samples) {
  static constexpr std::string_view kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                                 "\u2585", "\u2586", "\u2587", "\u2588"};
  constexpr std::uint64_t kTop = std::size(kBlocks) - 1;
  // On an empty deque max_element returns end(), which must not be dereferenced.
  const std::uint64_t largest = samples.empty() ? 0 : *std::ranges::max_element(samples);
  std::string out;
  for (std::uint64_t n : samples) {
    // In long double: a count near 2^64 times 7 would overflow.
    const auto level = largest == 0 ? 0 : static_cast<std::uint64_t>(static_cast<long double>(n) * kTop / largest + 0.5L);
    // Rounded to nearest: 3 with a largest of 10 gives 2.1 + 0.5, so level 2, the third block.
    out += kBlocks[std::min(level, kTop)];
  }
  return out;
}

}  // namespace ctl
