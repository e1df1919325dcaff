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

  /// After the terminal's size changed to `columns` wide: `lines`, made
  /// for that width, in place of the old block (Reflow, then Replace); or
  /// nothing at all when they are the lines already shown, which then
  /// still fit, so a resize that changes nothing does not flicker.
  [[nodiscard]] std::string Resized(const std::vector<std::string>& lines, std::size_t columns);

  /// After the program was continued from a stop: `lines` drawn from the
  /// cursor's line, as a new block. The old one is left as it is, with what
  /// the shell wrote below it meanwhile.
  [[nodiscard]] std::string Afresh(const std::vector<std::string>& lines);

  std::size_t Height() const { return drawn_; }

 private:
  void Remember(const std::vector<std::string>& lines);

  std::size_t drawn_ = 0;            // terminal lines the block takes
  std::vector<std::string> lines_;  // as last written
};

/// The rate line of a live screen, or of zorvactl's traffic on a terminal:
/// one line rewritten in place by a carriage return and the new text, cut
/// to the width, since a text that wraps would leave a line behind for
/// every sample. The terminal may re-wrap the old text when its width
/// changes, so the first text after a change starts by erasing what the
/// old one left.
class RewrittenLine {
 public:
  /// Appends to `out` the line's next text at the width `columns` (0:
  /// unknown): what Before gives, a carriage return, `clear` (what wipes a
  /// longer old text, for texts that do not pad themselves to cover it),
  /// and `text` cut to the width as FitLine cuts it (FitTail).
  void Append(std::string& out, std::string_view text, std::size_t columns, std::string_view clear = {});

  /// What goes before a text of `width` columns written at the width
  /// `columns` (0: unknown): nothing while the width stays as it was; after
  /// a change, erase-line, and a cursor-up and erase-line for each more
  /// terminal line the old text now takes.
  [[nodiscard]] std::string Before(std::size_t width, std::size_t columns);

 private:
  bool written_ = false;
  std::size_t columns_ = 0;  // when the last text was written
  std::size_t width_ = 0;    // of the last text
};

/// The width `columns` gives once it has held still for a moment: a window
/// dragged to a new size sends a storm of resizes, and a frame drawn in the
/// middle of one may reach the terminal after a later change and erase the
/// wrong count of lines.
[[nodiscard]] std::size_t SettledWidth(const WidthSource& columns);

}  // namespace tui
