/*
 * Builds the progress text by trying layouts from widest to narrowest and returning the first that
 * fits. The count and the seconds are made first, because their widths decide how many cells are
 * left for the bar. Colour sequences go only into the bar and after that choice, so they play no
 * part in it.
 */
#include "tui/progress_text.h"

#include <algorithm>
#include <string_view>

#include "tui/width.h"

namespace tui {
namespace {

constexpr std::size_t kBarCells = 10;
// A bar shorter than this tells too little to be worth its room.
constexpr std::size_t kFewestCells = 3;
constexpr std::string_view kDoneCell = "\u2588";     // █
constexpr std::string_view kLeftCell = "\u2591";     // ░
constexpr std::string_view kBarStart = "\u2595";     // ▕
constexpr std::string_view kBarEnd = "\u258f";       // ▏
constexpr std::string_view kDoneColour = "\x1b[32m";  // green
constexpr std::string_view kReset = "\x1b[0m";

std::string counts(std::size_t done, std::size_t total) {
  std::string of = std::to_string(total);
  std::string count = std::to_string(done);
  if (count.size() < of.size()) count.insert(0, of.size() - count.size(), ' ');
  return count + "/" + of;
}

// Tenths of a second, cut rather than rounded, so "0.5s" shows at 500 ms.
std::string seconds(std::chrono::milliseconds elapsed) {
  const long long tenths = std::max<long long>(elapsed.count(), 0) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "s";
}

std::string bar(std::size_t done, std::size_t total, std::size_t cells, bool colour) {
  // A total of zero gives a full bar and avoids dividing by zero. Multiplying first keeps the
  // fraction: 1250 * 6 / 2500 is 3, while 1250 / 2500 would already be 0.
  const std::size_t filled = total == 0 ? cells : done * cells / total;
  std::string text(kBarStart);
  if (filled > 0) {
    if (colour) text += kDoneColour;
    for (std::size_t i = 0; i < filled; ++i) text += kDoneCell;
    if (colour) text += kReset;
  }
  for (std::size_t i = filled; i < cells; ++i) text += kLeftCell;
  text += kBarEnd;
  return text;
}

}  // namespace

std::string ProgressText(std::size_t done, std::size_t total, std::chrono::milliseconds elapsed,
                         std::size_t columns, bool colour) {
  if (columns == 0) return "";
  // Keeps the filled cells from outnumbering the cells of the bar.
  done = std::min(done, total);
  const std::string count = counts(done, total);
  const std::string secs = seconds(elapsed);
  // The bar's frame and the two blanks around it.
  const std::size_t frame = TextWidth(kBarStart) + TextWidth(kBarEnd) + 2;
  const std::size_t bare = TextWidth(count) + TextWidth(secs) + frame;
  // For "1250/2500" and "1.8s", bare is 9 + 4 + 4 = 17: 23 columns leave six cells, 19 leave two
  // and the bar goes.
  if (columns >= bare + kFewestCells) {
    const std::size_t cells = std::min(kBarCells, columns - bare);
    return count + " " + bar(done, total, cells, colour) + " " + secs;
  }
  std::string text = count + " " + secs;
  if (TextWidth(text) <= columns) return text;
  if (TextWidth(count) <= columns) return count;
  return FitLine(count, columns);
}

}  // namespace tui
