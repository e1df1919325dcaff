/*
 * Turns resize and resume keys into frames for a widget's block, and returns whether the key was
 * used up.
 */
#include "tui/window_events.h"

#include "tui/style.h"

namespace tui {

bool DrawWindowEvent(const Key& key, Block& block, const LinesAt& lines, const FrameSink& out,
                     const WidthSource& columns) {
  if (key.Type == Key::Kind::Resize) {
    const std::size_t settled = SettledWidth(columns);
    if (std::string frame = block.Resized(lines(settled), settled); !frame.empty()) out(frame);
    return true;
  }
  if (key.Type == Key::Kind::Resume) {
    // Without a width source the lines are drawn for 0, the unknown width.
    out(std::string(kHideCursor) + block.Afresh(lines(columns ? columns() : 0)));
    return true;
  }
  return false;
}

}  // namespace tui
