/*
 * Checks width measurement from the bottom up: single code points, then grapheme clusters, then
 * lines cut to a number of columns. Cutting relies on the measured widths, so a wrong width in the
 * early tests tends to show again as a misplaced ellipsis in the later ones. The last test tries
 * every width from 1 to one past the full line, to cover cuts next to each kind of cluster.
 */
#include "tui/width.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tui/style.h"

namespace {

using tui::FitLine;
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
  // The element type of this braced list is deduced from its entries, so each one has to name
  // Case. In the last row the two letters take 2 columns and the carriage return 1, as a control
  // character counts one column outside an escape sequence. The joiner with its selector stays at
  // 0, because a cluster with no width of its own is not widened to 2.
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

// Code points whose width the Unicode 15 data settles where older tables
// erred either way.
TEST(Width, CodePointsAsUnicodeHasThem) {
  struct Case {
    char32_t c;
    int width;
  };
  // These go to CharWidth directly, so no cluster rule applies. Only the letter a is answered by
  // the shortcut for values below 0xa0; the others, U+00E9 included, come from utf8proc's table.
  for (const Case& c : {
           Case{U'a', 1}, Case{U'\u00e9', 1}, Case{U'\u0301', 0}, Case{U'\u200d', 0}, Case{U'\ufe0f', 0},
           Case{U'\u9999', 2}, Case{U'\uff1a', 2}, Case{U'\U0001F600', 2},
           Case{U'\U0001F7F0', 2},  // heavy equals sign, an emoji since Unicode 14
           Case{U'\U00016FF0', 2}, Case{U'\U00016FF1', 2},  // Vietnamese reading marks
           Case{U'\U00018B00', 2}, Case{U'\U00018CD5', 2},  // Khitan small script
           Case{U'\U00018D00', 2}, Case{U'\U00018D08', 2},  // Tangut supplement
           Case{U'\U0001AFF0', 2}, Case{U'\U0001AFF3', 2}, Case{U'\U0001AFF5', 2}, Case{U'\U0001AFFB', 2},
           Case{U'\U0001AFFD', 2}, Case{U'\U0001AFFE', 2},  // kana extended-B
           Case{U'\U0001F93B', 1}, Case{U'\U0001F946', 1},  // modern pentathlon, rifle: text symbols
       }) {
    // The cast makes the trace print a number, as C++20 has no narrow stream output for char32_t.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(tui::CharWidth(c.c), c.width);
  }
}

const std::string kFlag = "\U0001F1ED\U0001F1F0";                                   // Hong Kong
const std::string kFamily = "\U0001F468\u200d\U0001F469\u200d\U0001F467";           // man, woman, girl
const std::string kHeart = "\u2764\ufe0f";                                          // text heart as emoji
const std::string kThumb = "\U0001F44D\U0001F3FB";                                  // with a skin tone
const std::string kHeartOnFire = "\u2764\u200d\U0001F525";                           // no U+FE0F

// A grapheme cluster takes its first code point's width, or 2 when it is
// drawn as one picture, whatever its code points' widths add up to.
TEST(Width, ClustersDrawnAsOnePicture) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t width;
  };
  // Adding up code points would give 6 for the family and 4 for the skin tone; both are 2.
  // Regional indicators pair from the left, so three of them make a flag of 2 and a lone one of 1.
  // The joiner between letters stays with the a, and the b starts a new cluster, hence 1 + 1. A
  // spacing mark does add its width: 1 + 2 = 3.
  for (const Case& c : {
           Case{"flag", kFlag, 2},
           Case{"two flags", kFlag + "\U0001F1EF\U0001F1F5", 4},
           Case{"three regional indicators: a flag and a lone one", kFlag + "\U0001F1EF", 3},
           Case{"family", kFamily, 2},
           Case{"heart with U+FE0F", kHeart, 2},
           Case{"heart as text", "\u2764", 1},
           Case{"keycap", "1\ufe0f\u20e3", 2},
           Case{"skin tone", kThumb, 2},
           Case{"pictographs joined without U+FE0F", kHeartOnFire, 2},
           Case{"joiner between letters joins nothing", "a\u200db", 2},
           Case{"spacing mark beside its letter", "a\U00016FF0", 3},
           Case{"Hangul syllable of jamo", "\u1100\u1161\u11a8", 2},
           Case{"among text and styles", "[" + Style(kUnderline, kFamily + kFlag) + "]", 6},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tui::TextWidth(c.text), c.width);
  }
}

TEST(Width, LinesAreCutToTheTerminal) {
  struct Case {
    const char* what;
    std::string line;
    std::size_t columns;
    std::string fitted;
  };
  // One column is set aside for the ellipsis. For "ab香港" in 4 columns that leaves 3: the letters
  // use 2, the next character would make 4, so the result is only 3 columns wide. The open style
  // needs a reset because the cut drops the one at the end of the text; after MarkGood the last
  // sequence seen is a reset already.
  for (const Case& c : {
           Case{"unknown width", std::string(300, 'x'), 0, std::string(300, 'x')},
           Case{"fits exactly", "abcde", 5, "abcde"},
           Case{"one too many", "abcdef", 5, "abcd\u2026"},
           Case{"wide character at the edge", "ab香港", 4, "ab\u2026"},
           Case{"wide characters", "香港香港", 5, "香港\u2026"},
           Case{"combining mark stays with its letter", "ae\u0301bcd", 4, "ae\u0301b\u2026"},
           Case{"open style is reset", "  " + Style(kUnderline, "long name"), 8, "  \x1b[4mlong \u2026\x1b[0m"},
           Case{"closed style needs no reset", MarkGood() + " abcdef", 5, MarkGood() + " ab\u2026"},
           Case{"wide since Unicode 14", "ab\U0001F7F0\U00018B00\U0001AFF0", 7, "ab\U0001F7F0\U00018B00\u2026"},
           Case{"spacing mark stays with its letter", "\u9999\U00016FF0\u9999", 5, "\u9999\U00016FF0\u2026"},
           Case{"text symbols one column", "\U0001F93B\U0001F946\U0001F93B\U0001F946", 3, "\U0001F93B\U0001F946\u2026"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitLine(c.line, c.columns), c.fitted);
    // An unknown width leaves the line whole, so its own 300 columns are the bound there.
    EXPECT_LE(tui::TextWidth(FitLine(c.line, c.columns)), c.columns == 0 ? 300 : c.columns);
  }
  std::string traffic = "samples\rUpload\uff1a1 kB/s";
  // Offset 8 is just past the carriage return, so the part before it is neither measured nor
  // changed. The tail has 9 columns for text: 6 for the letters, 2 for the full-width colon, 1 for
  // the digit.
  tui::FitTail(traffic, 8, 10);
  EXPECT_EQ(traffic, "samples\rUpload\uff1a1\u2026");
}

// The cut falls between clusters: a picture is kept whole or left out
// whole, at every width.
TEST(Width, CutsNeverSplitACluster) {
  // Five pictures of 2 columns and two clusters of 1 make 12, so the loop below runs from 1, where
  // only the ellipsis fits, to 13.
  const std::vector<std::string> clusters = {kFlag, kFamily, kHeart, kThumb, kHeartOnFire, "e\u0301", "x"};
  std::string line;
  for (const std::string& c : clusters) line += c;
  for (std::size_t columns = 1; columns <= tui::TextWidth(line) + 1; ++columns) {
    SCOPED_TRACE(columns);
    const std::string fitted = FitLine(line, columns);
    EXPECT_LE(tui::TextWidth(fitted), columns);
    std::string whole;
    // Tries each run of whole clusters from the left, starting with none. If the cut split a
    // cluster, no run matches and the check after the loop fails.
    for (const std::string& c : clusters) {
      if (fitted == line || fitted == whole + "\u2026") break;
      whole += c;
    }
    EXPECT_TRUE(fitted == line || fitted == whole + "\u2026") << fitted;
  }
  // At 6 columns the heart would need 6 of the 5 available, so the result equals the one at 5; at
  // 4 only 3 are available and the family no longer fits.
  EXPECT_EQ(FitLine(line, 6), kFlag + kFamily + "\u2026");
  EXPECT_EQ(FitLine(line, 5), kFlag + kFamily + "\u2026");
  EXPECT_EQ(FitLine(line, 4), kFlag + "\u2026");
}

}  // namespace
