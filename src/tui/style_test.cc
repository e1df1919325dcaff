#include "tui/style.h"

#include <gtest/gtest.h>

namespace {

TEST(Style, MarksAreStyledCharacters) {
  EXPECT_EQ(tui::MarkInitial, "\x1b[34m?\x1b[0m");
  EXPECT_EQ(tui::MarkGood, "\x1b[32m\xe2\x9c\x94\x1b[0m");
  EXPECT_EQ(tui::MarkWarn, "\x1b[33m\xe2\x9a\xa0\x1b[0m");
  EXPECT_EQ(tui::MarkBad, "\x1b[31m\xe2\x9c\x97\x1b[0m");
  EXPECT_EQ(tui::MarkSelect, "\x1b[1m\xe2\x96\xb8\x1b[0m");
}

TEST(Style, ResetOnlyWhenTextLacksIt) {
  EXPECT_EQ(tui::Style(2, "Exit"), "\x1b[2mExit\x1b[0m");
  EXPECT_EQ(tui::Style(34, ""), "\x1b[34m\x1b[0m");
  EXPECT_EQ(tui::Style(32, tui::MarkGood), "\x1b[32m" + tui::MarkGood);
  EXPECT_EQ(tui::Style(4, "rule " + tui::MarkGood), "\x1b[4mrule " + tui::MarkGood);
  // A reset in the middle is no reason to leave out the final one.
  EXPECT_EQ(tui::Style(1, "\x1b[0mx"), "\x1b[1m\x1b[0mx\x1b[0m");
}

}  // namespace
