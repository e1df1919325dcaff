#include "tui/block.h"

#include "tui/style.h"
#include "tui/width.h"

namespace tui {
namespace {

// The widgets pass every caller's text through SafeWidgetText, so a line
// holds no line break that would move the cursor where the block's line
// count does not follow.
void AppendLine(std::string& out, const std::string& line) {
  out += kEraseLine;
  out += line;
}

}  // namespace

std::string Block::Redraw(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < drawn_; ++i) {
    out += kCursorUp;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    AppendLine(out, lines[i]);
    out += i < drawn_ ? kCursorDown : std::string_view("\n");
  }
  // Lines of the old block below the new content: erase them, then come
  // back up so the cursor sits right below what is now drawn.
  std::size_t leftover = drawn_ > lines.size() ? drawn_ - lines.size() : 0;
  for (std::size_t i = 0; i < leftover; ++i) {
    out += kEraseLine;
    out += kCursorDown;
  }
  for (std::size_t i = 0; i < leftover; ++i) {
    out += kCursorUp;
  }
  Remember(lines);
  return out;
}

std::string Block::Replace(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < drawn_; ++i) {
    out += kCursorUp;
    out += kEraseLine;
  }
  for (const std::string& line : lines) {
    AppendLine(out, line);
    out += '\n';
  }
  Remember(lines);
  return out;
}

void Block::Remember(const std::vector<std::string>& lines) {
  drawn_ = lines.size();
  widths_.clear();
  for (const std::string& line : lines) widths_.push_back(TextWidth(line));
}

void Block::Reflow(std::size_t columns) {
  if (columns == 0) return;
  std::size_t rows = 0;
  for (std::size_t width : widths_) rows += width == 0 ? 1 : (width + columns - 1) / columns;
  drawn_ = rows;
  widths_.assign(rows, 0);
}

}  // namespace tui
