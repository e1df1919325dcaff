#include "tui/width.h"

#include <gtest/gtest.h>

#include <string>

#include "tui/style.h"

namespace {

using tui::kUnderline;
using tui::MarkGood;
using tui::MarkSelect;
using tui::Style;

TEST(Width, ColumnsOfCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t width;
  };
  for (const Case& c : {
           Case{"ASCII", "node-1", 6},
           Case{"CJK", "香港 01", 7},
           Case{"Hangul and kana", "한국 カナ", 9},
           Case{"full-width colon", "Upload\uff1a", 8},
           Case{"flag of two regional indicators", "\U0001F1ED\U0001F1F0", 2},
           Case{"emoji", "\U0001F680\U0001F600", 4},
           Case{"combining accent", "e\u0301", 1},
           Case{"zero-width joiner and variation selector", "\u200d\ufe0f", 0},
           Case{"the program's marks", MarkGood() + MarkSelect() + "\u2588\u2191\u2026", 5},
           Case{"styles take no column", Style(kUnderline, "ab") + "\x1b[2K\r", 3},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tui::TextWidth(c.text), c.width);
  }
}

TEST(Width, LinesAreCutToTheTerminal) {
  using tui::FitLine;
  struct Case {
    const char* what;
    std::string line;
    std::size_t columns;
    std::string fitted;
  };
  for (const Case& c : {
           Case{"unknown width", std::string(300, 'x'), 0, std::string(300, 'x')},
           Case{"fits exactly", "abcde", 5, "abcde"},
           Case{"one too many", "abcdef", 5, "abcd\u2026"},
           Case{"wide character at the edge", "ab香港", 4, "ab\u2026"},
           Case{"wide characters", "香港香港", 5, "香港\u2026"},
           Case{"combining mark stays with its letter", "ae\u0301bcd", 4, "ae\u0301b\u2026"},
           Case{"open style is reset", "  " + Style(kUnderline, "long name"), 8, "  \x1b[4mlong \u2026\x1b[0m"},
           Case{"closed style needs no reset", MarkGood() + " abcdef", 5, MarkGood() + " ab\u2026"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitLine(c.line, c.columns), c.fitted);
    EXPECT_LE(tui::TextWidth(FitLine(c.line, c.columns)), c.columns == 0 ? 300 : c.columns);
  }
  std::string traffic = "samples\rUpload\uff1a1 kB/s";
  tui::FitTail(traffic, 8, 10);
  EXPECT_EQ(traffic, "samples\rUpload\uff1a1\u2026");
}

}  // namespace
