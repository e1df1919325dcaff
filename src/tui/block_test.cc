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

TEST(Block, AfterANarrowerWindowReplaceErasesEveryWrappedLine) {
  tui::Block block;
  (void)block.Redraw({std::string(10, 'a'), std::string(25, 'b'), ""});
  block.Reflow(10);  // 1 + 3 + 1 terminal lines
  const std::string up = "\x1b[1A\x1b[2K\r";
  EXPECT_EQ(block.Replace({"x"}), up + up + up + up + up + "\x1b[2K\rx\n");
  block.Reflow(0);  // unknown: nothing changes
  EXPECT_EQ(block.Height(), 1u);
}
