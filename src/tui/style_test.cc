/*
 * Compares marks and styled text byte for byte, so an altered escape sequence fails here. The
 * first two tests call the forms without a colour argument and expect coloured output, so they
 * hold only while the process has colour on. The others pass Colour::On or Colour::Off themselves,
 * and the last one ties the two forms together.
 */
#include "tui/style.h"

#include <gtest/gtest.h>

namespace {

TEST(Style, MarksAreStyledCharacters) {
  EXPECT_EQ(tui::MarkInitial(), "\x1b[34m?\x1b[0m");
  EXPECT_EQ(tui::MarkGood(), "\x1b[32m\xe2\x9c\x94\x1b[0m");
  EXPECT_EQ(tui::MarkWarn(), "\x1b[33m\xe2\x9a\xa0\x1b[0m");
  EXPECT_EQ(tui::MarkBad(), "\x1b[31m\xe2\x9c\x97\x1b[0m");
  EXPECT_EQ(tui::MarkSelect(), "\x1b[1m\xe2\x96\xb8\x1b[0m");
}

TEST(Style, ResetOnlyWhenTextLacksIt) {
  EXPECT_EQ(tui::Style(2, "Exit"), "\x1b[2mExit\x1b[0m");
  // Empty text still gets both sequences, so the result is never an empty string.
  EXPECT_EQ(tui::Style(34, ""), "\x1b[34m\x1b[0m");
  // The mark already ends with a reset, so Style puts its own sequence in front and adds nothing
  // behind: two style-on sequences, the character, one reset.
  EXPECT_EQ(tui::Style(32, tui::MarkGood()), "\x1b[32m" + tui::MarkGood());
  EXPECT_EQ(tui::Style(4, "rule " + tui::MarkGood()), "\x1b[4mrule " + tui::MarkGood());
  // A reset in the middle is no reason to leave out the final one.
  EXPECT_EQ(tui::Style(1, "\x1b[0mx"), "\x1b[1m\x1b[0mx\x1b[0m");
}

}  // namespace

namespace {

// Without colour: what was only a colour loses its style-on sequence and
// keeps its reset; bold, faint and underline stay byte for byte.
TEST(Style, WithoutColourOnlyTheColoursGo) {
  const tui::Marks plain = tui::MarksIn(tui::Colour::Off);
  EXPECT_EQ(plain.Initial, "?\x1b[0m");
  EXPECT_EQ(plain.Good, "\xe2\x9c\x94\x1b[0m");
  EXPECT_EQ(plain.Warn, "\xe2\x9a\xa0\x1b[0m");
  EXPECT_EQ(plain.Bad, "\xe2\x9c\x97\x1b[0m");
  // Select is bold, not coloured, so it is the one mark that keeps its opening sequence here.
  EXPECT_EQ(plain.Select, "\x1b[1m\xe2\x96\xb8\x1b[0m");

  struct Case {
    int sgr;
    std::string text, coloured, plain;
  };
  // Rows that take plain.Good or plain.Select as text end with a reset already, so neither column
  // shows a second one. In the last row Colour::Off drops the green and adds nothing, which hands
  // the text back unchanged.
  const Case cases[] = {
      {tui::kRed, ">>", "\x1b[31m>>\x1b[0m", ">>\x1b[0m"},
      {tui::kGreen, plain.Good, "\x1b[32m\xe2\x9c\x94\x1b[0m", "\xe2\x9c\x94\x1b[0m"},
      {tui::kBlue, "", "\x1b[34m\x1b[0m", "\x1b[0m"},
      {tui::kBold, plain.Good, "\x1b[1m\xe2\x9c\x94\x1b[0m", "\x1b[1m\xe2\x9c\x94\x1b[0m"},
      {tui::kFaint, "Exit", "\x1b[2mExit\x1b[0m", "\x1b[2mExit\x1b[0m"},
      {tui::kUnderline, "rule " + plain.Good, "\x1b[4mrule \xe2\x9c\x94\x1b[0m", "\x1b[4mrule \xe2\x9c\x94\x1b[0m"},
      {tui::kGreen, plain.Select, "\x1b[32m" + plain.Select, plain.Select},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tui::Style(tui::Colour::On, c.sgr, c.text), c.coloured) << c.sgr << " " << c.text;
    EXPECT_EQ(tui::Style(tui::Colour::Off, c.sgr, c.text), c.plain) << c.sgr << " " << c.text;
  }
}

TEST(Style, InColourTheMarksAreTheProcessMarks) {
  const tui::Marks coloured = tui::MarksIn(tui::Colour::On);
  EXPECT_EQ(coloured.Initial, tui::MarkInitial());
  EXPECT_EQ(coloured.Good, tui::MarkGood());
  EXPECT_EQ(coloured.Warn, tui::MarkWarn());
  EXPECT_EQ(coloured.Bad, tui::MarkBad());
  EXPECT_EQ(coloured.Select, tui::MarkSelect());
}

}  // namespace
