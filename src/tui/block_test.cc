#include "tui/block.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* E = "\x1b[2K\r";  // erase line
constexpr const char* U = "\x1b[1A";    // up
constexpr const char* D = "\x1b[1B";    // down

std::string Cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

TEST(Block, RedrawOverwritesInPlace) {
  tui::Block block;
  EXPECT_EQ(block.Redraw({"a", "b"}), Cat({E, "a\n", E, "b\n"}));
  EXPECT_EQ(block.Redraw({"c", "d"}), Cat({U, U, E, "c", D, E, "d", D}));
  // Growing: new lines below the old block start with a line feed.
  EXPECT_EQ(block.Redraw({"e", "f", "g"}), Cat({U, U, E, "e", D, E, "f", D, E, "g\n"}));
  // Shrinking: the old line left over is erased and the cursor comes back
  // to the line below the new content.
  EXPECT_EQ(block.Redraw({"h"}), Cat({U, U, U, E, "h", D, E, D, E, D, U, U}));
  EXPECT_EQ(block.Height(), 1u);
  EXPECT_EQ(block.Redraw({"i"}), Cat({U, E, "i", D}));
}

TEST(Block, ReplaceErasesBottomUpThenWrites) {
  tui::Block block;
  EXPECT_EQ(block.Replace({"p"}), Cat({E, "p\n"}));
  EXPECT_EQ(block.Replace({"p", ">> no"}), Cat({U, E, E, "p\n", E, ">> no\n"}));
  EXPECT_EQ(block.Replace({""}), Cat({U, E, U, E, E, "\n"}));
  EXPECT_EQ(block.Height(), 1u);
}

}  // namespace

// After a stop the old block stays above the shell's lines; the new one
// starts where the cursor is, and the next frames move only within it.
TEST(Block, AfreshLeavesTheOldBlockAbove) {
  tui::Block block;
  (void)block.Redraw({"a", "b", "c"});
  EXPECT_EQ(block.Afresh({"d", "e"}), Cat({E, "d\n", E, "e\n"}));
  EXPECT_EQ(block.Redraw({"f", "g"}), Cat({U, U, E, "f", D, E, "g", D}));
}

TEST(Block, AfterANarrowerWindowReplaceErasesEveryWrappedLine) {
  tui::Block block;
  (void)block.Redraw({std::string(10, 'a'), std::string(25, 'b'), ""});
  block.Reflow(10);  // 1 + 3 + 1 terminal lines
  const std::string up = "\x1b[1A\x1b[2K\r";
  EXPECT_EQ(block.Replace({"x"}), up + up + up + up + up + "\x1b[2K\rx\n");
  block.Reflow(0);  // unknown: nothing changes
  EXPECT_EQ(block.Height(), 1u);
}

TEST(Block, AResizeRedrawsOnlyWhatChanged) {
  const std::string up = "\x1b[1A\x1b[2K\r";
  tui::Block block;
  (void)block.Redraw({"help", std::string(30, 'r')});
  // The same lines, still fitting: nothing at all is written.
  EXPECT_EQ(block.Resized({"help", std::string(30, 'r')}, 40), "");
  EXPECT_EQ(block.Resized({"help", std::string(30, 'r')}, 0), "");
  // Cut for a narrower window: every line the old block now takes goes.
  EXPECT_EQ(block.Resized({"help", std::string(9, 'r') + "~"}, 10),
            up + up + up + up + "\x1b[2K\rhelp\n\x1b[2K\r" + std::string(9, 'r') + "~\n");
  EXPECT_EQ(block.Height(), 2u);
  EXPECT_EQ(block.Resized({"help", std::string(9, 'r') + "~"}, 10), "");
}

TEST(RewrittenLine, ErasesWhatTheOldLineLeftOnlyAfterTheWidthChanged) {
  const std::string erase = "\x1b[2K\r";
  const std::string up = "\x1b[1A\x1b[2K\r";
  struct Step {
    std::size_t width, columns;
    std::string before;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the first line, and the width staying", {{50, 80, ""}, {52, 80, ""}, {48, 80, ""}}},
      {"unknown width", {{50, 0, ""}, {50, 0, ""}}},
      {"narrower: the old line wrapped over three", {{61, 80, ""}, {30, 30, erase + up + up}, {30, 30, ""}}},
      {"narrower, the old line still fitting", {{20, 80, ""}, {20, 30, erase}}},
      {"exactly as wide as the new window", {{30, 80, ""}, {30, 30, erase}}},
      {"wider again", {{30, 30, ""}, {60, 200, erase}, {60, 200, ""}}},
      {"known again after unknown", {{60, 0, ""}, {40, 40, erase + up}}},
  };
  for (const Case& c : cases) {
    tui::RewrittenLine line;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(line.Before(c.steps[i].width, c.steps[i].columns), c.steps[i].before) << c.what << ", " << i;
    }
  }
}

TEST(RewrittenLine, AppendsEachTextCutToTheWidthBehindItsReturn) {
  tui::RewrittenLine line;
  std::string out = "x";
  line.Append(out, "abcdefghij", 6, "\x1b[K");
  EXPECT_EQ(out, "x\r\x1b[Kabcde…");
  out.clear();
  line.Append(out, "abc", 6);
  EXPECT_EQ(out, "\rabc");
  out.clear();
  line.Append(out, "abcdefghij", 4);  // narrower: the old text erased first
  EXPECT_EQ(out, "\x1b[2K\r\rabc…");
  out.clear();
  line.Append(out, "abcdefghij", 0);  // width unknown: whole, nothing erased
  EXPECT_EQ(out, "\rabcdefghij");
}
