/*
 * Runs a single-choice menu in the terminal: keys go in, redrawn frames come out, and the result
 * is the picked row or an error. Run turns a key into an Action, lets it move a ListView, and has
 * ListLines build the block again from the list and that view. The moves work on numbers alone and
 * keep the highlight below Count and inside the window of PageSize rows that begins at Start. They
 * need a PageSize above zero, which Run sees to before the first frame.
 */
#include "tui/select_list.h"

#include <algorithm>

#include "tui/style.h"
#include "tui/window_events.h"
#include "tui/width.h"
#include "util/terminal_text.h"

namespace tui {
namespace {

enum class Action { None, Next, Previous, PageDown, PageUp, First, Last, Choose, Interrupt, EndOfInput };

// Only a Rune goes on to the second switch, where letters and control bytes share cases; a key
// found in neither gives None.
Action ActionFor(const Key& key) {
  switch (key.Type) {
    case Key::Kind::Down: return Action::Next;
    case Key::Kind::Up: return Action::Previous;
    case Key::Kind::Right: return Action::PageDown;
    case Key::Kind::Left: return Action::PageUp;
    case Key::Kind::PageDown: return Action::PageDown;
    case Key::Kind::PageUp: return Action::PageUp;
    case Key::Kind::Home: return Action::First;
    case Key::Kind::End: return Action::Last;
    case Key::Kind::Rune: break;
    default: return Action::None;
  }
  switch (key.Rune) {
    case U'j': case 0x0e: return Action::Next;      // Ctrl+N
    case U'k': case 0x10: return Action::Previous;  // Ctrl+P
    case U'l': case 0x06: return Action::PageDown;  // Ctrl+F
    case U'h': case 0x02: return Action::PageUp;    // Ctrl+B
    case U'\r': case U'\n': return Action::Choose;
    case 0x03: return Action::Interrupt;            // Ctrl+C
    case 0x04: return Action::EndOfInput;           // Ctrl+D
    default: return Action::None;
  }
}

std::string HelpLine() {
  std::string line = Style(kFaint, "Use the arrow keys to navigate:");
  for (std::string_view symbol : {"\u2193", "\u2191", "\u2192", "\u2190"}) {
    line += ' ';
    line += Style(kFaint, symbol);
  }
  line += ' ';
  return line;
}

std::string ScrollMark(const ListView& view, std::size_t row, std::size_t end) {
  if (row == view.Start) {
    return view.Start > 0 ? "\u2191" : " ";
  }
  if (row + 1 == end) {
    return view.Start + view.PageSize < view.Count ? "\u2193" : " ";
  }
  return " ";
}

}  // namespace

void ListView::Next() {
  if (Count == 0) return;
  if (Highlight < Count - 1) ++Highlight;
  // Scrolls just far enough to keep the highlight on the bottom row: with pages of five, going
  // from row 4 to 5 gives Start 5 - 5 + 1 = 1.
  if (Highlight >= Start + PageSize) Start = Highlight - PageSize + 1;
}

void ListView::Previous() {
  if (Count == 0) return;
  if (Highlight > 0) --Highlight;
  if (Highlight < Start) Start = Highlight;
}

void ListView::PageDown() {
  if (Count == 0) return;
  // The numbers are unsigned, so a list shorter than a page must not reach the subtraction. Twelve
  // rows in pages of five take Start from 0 to 5, then to 7, where it stays.
  Start = Count < PageSize ? 0 : std::min(Start + PageSize, Count - PageSize);
  // The highlight was less than a page below the old Start, so it can equal the new one only where
  // Start could not move a whole page. That is the last page, so the last row is in the window.
  if (Highlight == Start) {
    Highlight = Count - 1;
  } else if (Highlight < Start) {
    Highlight = Start;
  }
}

void ListView::PageUp() {
  if (Count == 0) return;
  Start = Start > PageSize ? Start - PageSize : 0;
  if (Start < Highlight) Highlight = Start;
}

void ListView::First() {
  Highlight = 0;
  Start = 0;
}

void ListView::Last() {
  if (Count == 0) return;
  Highlight = Count - 1;
  Start = Count > PageSize ? Count - PageSize : 0;
}

std::size_t RowsOf(const SelectList& list) { return list.MakeRow ? list.RowCount : list.Rows.size(); }

std::string RowOf(const SelectList& list, std::size_t index) {
  return list.MakeRow ? list.MakeRow(index) : list.Rows[index];
}

std::vector<std::string> ListLines(const SelectList& list, const ListView& view) {
  std::vector<std::string> lines{HelpLine(), MarkInitial() + " " + util::SafeLine(list.Label) + ": "};
  if (view.Count == 0) {
    lines.emplace_back();
    lines.emplace_back("No results");
    return lines;
  }
  std::size_t end = std::min(view.Start + view.PageSize, view.Count);
  for (std::size_t row = view.Start; row < end; ++row) {
    std::string line = ScrollMark(view, row, end) + " ";
    const std::string text = RowOf(list, row);
    if (row == view.Highlight) {
      line += MarkSelect() + " " + Style(kUnderline, text);
    } else {
      line += "  " + text;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

util::Result<Choice> Run(const SelectList& list, KeyReader& keys, const FrameSink& out,
                         const WidthSource& columns) {
  // A page of no rows could never show the highlight.
  ListView view{RowsOf(list), list.PageSize > 0 ? list.PageSize : 5};
  Block block;
  // A line wider than the terminal would wrap, and the block would then
  // take more terminal lines than it counts.
  auto width = [&columns] { return columns ? columns() : 0; };
  // Holds the view by reference, so a redraw shows where the latest move left it.
  auto lines = [&](std::size_t at) { return FitLines(ListLines(list, view), at); };
  out(std::string(kHideCursor) + block.Redraw(lines(width())));

  // After the first frame Run returns either through here or through Choose, and both show the
  // cursor again.
  auto close = [&](std::string message) -> util::Result<Choice> {
    out(block.Replace({""}) + std::string(kShowCursor));
    return util::Fail(std::move(message));
  };
  for (;;) {
    auto key = keys.Next();
    if (!key) {
      return close(key.error().message);
    }
    // When this returns true, the loop goes straight to the next key, past the moves and the
    // redraw below.
    if (DrawWindowEvent(*key, block, lines, out, columns)) continue;
    switch (ActionFor(*key)) {
      case Action::Next: view.Next(); break;
      case Action::Previous: view.Previous(); break;
      case Action::PageDown: view.PageDown(); break;
      case Action::PageUp: view.PageUp(); break;
      case Action::First: view.First(); break;
      case Action::Last: view.Last(); break;
      case Action::Interrupt: return close("^C");
      case Action::EndOfInput: return close("^D");
      case Action::Choose:
        // Enter on an empty list picks nothing and only redraws.
        if (view.Count > 0) {
          // Kept apart from the styled and cut line, so the caller gets the whole row text.
          std::string text = RowOf(list, view.Highlight);
          std::string chosen = Style(kGreen, MarkGood()) + " " + Style(kFaint, text);
          out(block.Replace({FitLine(chosen, width())}) + std::string(kShowCursor));
          return Choice{view.Highlight, std::move(text)};
        }
        break;
      case Action::None: break;
    }
    out(block.Redraw(lines(width())));
  }
}

}  // namespace tui
