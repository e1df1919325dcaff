#include "ctl/output.h"

#include <gtest/gtest.h>

#include "ctl/sparkline.h"

namespace ctl {
namespace {

TEST(Columns, TabsOnAPipeDisplayColumnsOnATerminal) {
  const std::vector<std::vector<std::string>> rows = {{"😀 e", "a\tb"}, {"xyz", "\x1b[2J"}, {"", "c"}};
  EXPECT_EQ(Columns(rows, false), "😀 e\ta\xEF\xBF\xBD" "b\nxyz\t\xEF\xBF\xBD[2J\n\tc\n");
  // The emoji takes two columns: both first cells take four.
  EXPECT_EQ(Columns(rows, true), "😀 e  a\xEF\xBF\xBD" "b\nxyz   \xEF\xBF\xBD[2J\n      c\n");
}

TEST(Sparkline, ScaledToTheLargest) {
  EXPECT_EQ(Sparkline({0, 7, 14}), "\u2581\u2585\u2588");  // 3.5 rounds up
  EXPECT_EQ(Sparkline({0, 0}), "\u2581\u2581");
  EXPECT_EQ(Sparkline({UINT64_MAX, 1}), "\u2588\u2581");
}

}  // namespace
}  // namespace ctl
