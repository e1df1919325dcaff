/*
 * Draws a count as fixed-width text, rounding the bar down so it fills only on completion.
 */
#include "ctl/progress.h"

#include <algorithm>
#include <cstdio>

namespace ctl {
namespace {

constexpr std::size_t kBarWidth = 20;

}  // namespace

std::string ProgressText(std::size_t done, std::size_t total, std::chrono::milliseconds elapsed) {
  // A zero total shows as full, avoiding division by zero; 37 of 120 gives 740 / 120 = 6 marks.
  const std::size_t filled = total == 0 ? kBarWidth : std::min(done, total) * kBarWidth / total;
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " [";
  text.append(filled, '#');
  // Cannot wrap below zero, since `done` was capped at `total`.
  text.append(kBarWidth - filled, '.');
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "] %.1fs", static_cast<double>(elapsed.count()) / 1000.0);
  return text + seconds;
}

}  // namespace ctl
