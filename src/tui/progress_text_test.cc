/*
 * Checks ProgressText in two ways. A table compares whole texts for chosen counts, times and
 * widths, and a sweep over widths checks only that the text stays within its room.
 */
#include "tui/progress_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tui/width.h"

namespace {

using std::chrono::milliseconds;

TEST(ProgressText, CountBarAndSeconds) {
  struct Case {
    const char* what;
    std::size_t done, total;
    milliseconds elapsed;
    std::size_t columns;
    bool colour;
    std::string text;
  };
  // The later cases keep one wait and shrink its room, so each step down of the layout is met at
  // its edge: 20 columns still hold a bar of three cells, 19 hold none. With three cells, 1250 of
  // 2500 fills 1250 * 3 / 2500 = 1.
  for (const Case& c : {
           Case{"under way, in colour", 750, 2500, milliseconds(1800), 80, true,
                " 750/2500 ▕\x1b[32m███\x1b[0m░░░░░░░▏ 1.8s"},
           Case{"without colour", 750, 2500, milliseconds(1800), 80, false, " 750/2500 ▕███░░░░░░░▏ 1.8s"},
           Case{"nothing done yet: no colour to turn on", 0, 3, milliseconds(500), 80, true,
                "0/3 ▕░░░░░░░░░░▏ 0.5s"},
           Case{"all done", 3, 3, milliseconds(2000), 80, false, "3/3 ▕██████████▏ 2.0s"},
           Case{"more done than the total counts as all", 5, 3, milliseconds(2000), 80, false,
                "3/3 ▕██████████▏ 2.0s"},
           Case{"nothing to do is done", 0, 0, milliseconds(0), 80, false, "0/0 ▕██████████▏ 0.0s"},
           Case{"tenths are cut, not rounded", 1, 10, milliseconds(1999), 80, false, " 1/10 ▕█░░░░░░░░░▏ 1.9s"},
           Case{"minutes stay seconds", 9, 10, milliseconds(75'340), 80, false, " 9/10 ▕█████████░▏ 75.3s"},
           Case{"a clock gone back shows none", 0, 1, milliseconds(-5), 80, false, "0/1 ▕░░░░░░░░░░▏ 0.0s"},
           // " 750/2500 ▕███░░░░░░░▏ 1.8s" takes 27 columns.
           Case{"exactly the room", 750, 2500, milliseconds(1800), 27, false, " 750/2500 ▕███░░░░░░░▏ 1.8s"},
           Case{"a shorter bar", 1250, 2500, milliseconds(1800), 23, false, "1250/2500 ▕███░░░▏ 1.8s"},
           Case{"the shortest bar", 1250, 2500, milliseconds(1800), 20, false, "1250/2500 ▕█░░▏ 1.8s"},
           Case{"no bar", 1250, 2500, milliseconds(1800), 19, false, "1250/2500 1.8s"},
           Case{"no seconds", 1250, 2500, milliseconds(1800), 13, false, "1250/2500"},
           Case{"the count cut", 1250, 2500, milliseconds(1800), 5, false, "1250…"},
           Case{"no room", 1250, 2500, milliseconds(1800), 0, false, ""},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tui::ProgressText(c.done, c.total, c.elapsed, c.columns, c.colour), c.text);
  }
}

TEST(ProgressText, NeverWiderThanTheRoom) {
  // The range passes through each layout. The count takes 13 columns and "123.4s" takes 6, so the
  // count is cut below 13, stands alone up to 19, has the seconds from 20, a three-cell bar from
  // 26 and the full ten cells from 33.
  for (std::size_t columns = 0; columns <= 40; ++columns) {
    for (bool colour : {false, true}) {
      SCOPED_TRACE(std::to_string(columns) + (colour ? " in colour" : ""));
      const std::string text = tui::ProgressText(1234, 100'000, milliseconds(123'456), columns, colour);
      EXPECT_LE(tui::TextWidth(text), columns) << text;
    }
  }
}

}  // namespace
