#include "tui/block.h"

#include <chrono>
#include <thread>

#include "tui/style.h"
#include "tui/width.h"

namespace tui {
namespace {

// Longer than the gap between two resizes of a window being dragged.
constexpr std::chrono::milliseconds kSettle{40};

// How many terminal lines a text of `width` columns takes at `columns`.
std::size_t RowsAt(std::size_t width, std::size_t columns) {
  return width == 0 ? 1 : (width + columns - 1) / columns;
}

// The widgets' lines hold no line break that would move the cursor where
// the block's line count does not follow: outside text in them is made
// safe (util::SafeLine) before the program's marks are added.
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
  lines_ = lines;
}

void Block::Reflow(std::size_t columns) {
  if (columns == 0) return;
  std::size_t rows = 0;
  for (const std::string& line : lines_) rows += RowsAt(TextWidth(line), columns);
  drawn_ = rows;
}

std::string Block::Resized(const std::vector<std::string>& lines, std::size_t columns) {
  if (lines == lines_ && drawn_ == lines_.size()) return {};
  Reflow(columns);
  return Replace(lines);
}

std::string Block::Afresh(const std::vector<std::string>& lines) {
  drawn_ = 0;
  return Replace(lines);
}

void RewrittenLine::Append(std::string& out, std::string_view text, std::size_t columns, std::string_view clear) {
  const std::size_t at = out.size();
  out += '\r';
  out += clear;
  const std::size_t from = out.size();
  out += text;
  FitTail(out, from, columns);
  out.insert(at, Before(TextWidth(std::string_view(out).substr(from)), columns));
}

std::string RewrittenLine::Before(std::size_t width, std::size_t columns) {
  std::string out;
  if (written_ && columns != columns_ && columns != 0) {
    out += kEraseLine;
    for (std::size_t row = 1; row < RowsAt(width_, columns); ++row) {
      out += kCursorUp;
      out += kEraseLine;
    }
  }
  written_ = true;
  columns_ = columns;
  width_ = width;
  return out;
}

std::size_t SettledWidth(const WidthSource& columns) {
  if (!columns) return 0;
  std::size_t width = columns();
  for (;;) {
    std::this_thread::sleep_for(kSettle);
    const std::size_t now = columns();
    if (now == width) return width;
    width = now;
  }
}

}  // namespace tui
