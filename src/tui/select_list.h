#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tui/block.h"
#include "tui/keys.h"
#include "util/error.h"

namespace tui {

/// Makes the display text of the row at an index of a list.
using RowText = std::function<std::string(std::size_t index)>;

/// A single-choice list: the user moves a highlight over the rows and picks
/// one with Enter. Its rows are either Rows, texts prepared by the caller,
/// or, when MakeRow is set, RowCount rows whose texts MakeRow makes only for
/// the rows a frame shows and for the chosen row; a long list then never
/// holds all its texts at once. A row's text is drawn as it is, marks and
/// all: whatever outside text it holds the caller has made safe
/// (util::SafeLine) before adding its marks. The label is made safe here.
struct SelectList {
  std::string Label;
  std::vector<std::string> Rows{};  // display texts, prepared by the caller
  std::size_t PageSize = 5;
  RowText MakeRow{};         // when set, Rows is not looked at
  std::size_t RowCount = 0;  // the rows MakeRow makes: 0 to RowCount - 1
};

/// How many rows `list` has, in either form.
std::size_t RowsOf(const SelectList& list);

/// The display text of row `index` (below RowsOf(list)) of `list`.
std::string RowOf(const SelectList& list, std::size_t index);

/// The row picked from a SelectList: its index among the rows and its text.
struct Choice {
  std::size_t Index;
  std::string Text;
};

/// Where the highlight and the window of a list with Count rows stand.
struct ListView {
  std::size_t Count = 0;
  std::size_t PageSize = 5;
  std::size_t Highlight = 0;
  std::size_t Start = 0;  // first row in the window

  void Next();
  void Previous();
  void PageDown();
  void PageUp();
  void First();  // Home: the first row at the top of the window
  void Last();   // End: the last row at the bottom of the window
};

/// The lines of the list's block: help, label, then the window's rows (or
/// "No results" for an empty list).
std::vector<std::string> ListLines(const SelectList& list, const ListView& view);

/// Shows the list with keys from `keys` and frames to `out`, every line cut
/// to the width `columns` gives.
[[nodiscard]] util::Result<Choice> Run(const SelectList& list, KeyReader& keys, const FrameSink& out,
                                       const WidthSource& columns = {});

}  // namespace tui
