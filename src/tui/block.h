#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

/// Where a widget's frames go; each call carries one whole frame, so the
/// terminal never shows half of one.
using FrameSink = std::function<void(std::string_view)>;

/// The terminal's width in columns, asked before every frame; 0, or no
/// function at all, when it is unknown, and lines are then drawn whole.
using WidthSource = std::function<std::size_t()>;

/// The run of terminal lines a widget owns, starting where the cursor was
/// when the widget opened, and the bytes that draw it anew in place.
/// Every method leaves the cursor on the line below the block.
class Block {
 public:
  /// Moves back to the block's first line and overwrites the old lines,
  /// erasing any left below the new content. Keeps the screen still while
  /// the height stays the same.
  [[nodiscard]] std::string Redraw(const std::vector<std::string>& lines);

  /// Erases the old lines from the bottom up, then writes the new ones from
  /// the block's first line.
  [[nodiscard]] std::string Replace(const std::vector<std::string>& lines);

  /// After the terminal's width changed to `columns`: counts the old lines
  /// as the terminal now shows them, each wider one re-wrapped over as
  /// many lines as it takes, so that the next Replace erases all of them.
  /// A no-op for 0 (width unknown).
  void Reflow(std::size_t columns);

  std::size_t Height() const { return drawn_; }

 private:
  void Remember(const std::vector<std::string>& lines);

  std::size_t drawn_ = 0;
  std::vector<std::size_t> widths_;  // of the lines last written
};

}  // namespace tui
