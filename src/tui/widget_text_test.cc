/*
 * Feeds SafeWidgetText pairs of input and expected line, to show that exact marks pass through
 * while other escape sequences lose only their ESC and remain as readable text.
 */
#include "tui/widget_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/style.h"

namespace {

const std::string R = "\xef\xbf\xbd";  // U+FFFD

TEST(SafeWidgetText, KeepsExactMarksAndNeutralisesEveryOtherControl) {
  struct Case {
    const char* what;
    std::string in;
    std::string shown;
  };
  // An ESC that starts no mark is replaced alone, and the search resumes at the very next byte.
  // That is why a stray ESC directly before a mark gives one U+FFFD and then the intact mark. The
  // two bytes of a truncated character become a single U+FFFD, not two. The lone C1 byte is
  // written as two literals because a hex escape would otherwise take in the digit 2.
  const std::vector<Case> cases = {
      {"plain", "Select Proxy", "Select Proxy"},
      {"emoji flag and CJK", "\U0001F1EF\U0001F1F5 東京 02", "\U0001F1EF\U0001F1F5 東京 02"},
      {"current member", "[Auto] a " + tui::MarkGood(), "[Auto] a " + tui::MarkGood()},
      {"every mark", tui::MarkInitial() + tui::MarkGood() + tui::MarkWarn() + tui::MarkBad() + tui::MarkSelect(),
       tui::MarkInitial() + tui::MarkGood() + tui::MarkWarn() + tui::MarkBad() + tui::MarkSelect()},
      {"title change", "\x1b]0;pwned\x07", R + "]0;pwned" + R},
      {"clear screen", "a\x1b[2Jb", "a" + R + "[2Jb"},
      {"C1 CSI", "\u009b2J", R + "2J"},
      {"lone C1 byte", "\x9b" "2J", R + "2J"},
      {"line ends", "two\nlines\r", "two" + R + "lines" + R},
      {"tab", "a\tb", "a" + R + "b"},
      {"mark without its reset", "\x1b[32m\u2714 x", R + "[32m\u2714 x"},
      {"mark cut short at the end", "x \x1b[32m\u2714\x1b[0", "x " + R + "[32m\u2714" + R + "[0"},
      {"mark colour on other text", "\x1b[32mX\x1b[0m", R + "[32mX" + R + "[0m"},
      {"a mark, then a sequence", tui::MarkGood() + "\x1b[2K", tui::MarkGood() + R + "[2K"},
      {"a sequence, then a mark", "\x1b\x1b[34m?\x1b[0m", R + tui::MarkInitial()},
      {"invalid UTF-8 before a mark", "\xe6\x97" + tui::MarkBad(), R + tui::MarkBad()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tui::SafeWidgetText(c.in), c.shown);
  }
}

}  // namespace
