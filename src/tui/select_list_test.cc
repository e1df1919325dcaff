/*
 * Checks the list by feeding it scripted key bytes and comparing the frames and the result that
 * come back. Drive and DriveAt run a whole session, and Lines reduces a frame to its texts where
 * the cursor moves don't matter; the Moves test works on ListView directly. Frame counts follow
 * one rule: an opening frame, one more for each key that leaves the list open, and a closing one.
 * The later tests run the same lists with rows made on demand and expect the same frames and
 * results.
 */
#include "tui/select_list.h"

#include <gtest/gtest.h>

#include "tui/style.h"
#include "util/terminal_text.h"

namespace {

constexpr std::string_view kErase = "\x1b[2K\r";
// Each arrow has its own faint style and reset, with plain spaces between them and one at the end,
// so the bytes must match HelpLine space for space.
const std::string kHelp =
    "\x1b[2mUse the arrow keys to navigate:\x1b[0m \x1b[2m\u2193\x1b[0m \x1b[2m\u2191\x1b[0m "
    "\x1b[2m\u2192\x1b[0m \x1b[2m\u2190\x1b[0m ";

// Frames are in the order they were written: the opening draw is the first and the closing one the
// last, also when Result holds an error.
struct Outcome {
  util::Result<tui::Choice> Result;
  std::vector<std::string> Frames;
};

// Passes no width source, so the lines come out uncut. A script without a closing key still ends,
// because the reader fails with "EOF" once the chunks are used up.
Outcome Drive(const tui::SelectList& list, std::vector<std::string> chunks) {
  tui::ScriptedBytes bytes(std::move(chunks));
  tui::KeyReader keys(bytes);
  std::vector<std::string> frames;
  // Copies each frame, since the view handed to the sink points into a string that is gone after
  // the call.
  auto result = tui::Run(list, keys, [&](std::string_view frame) { frames.emplace_back(frame); });
  return {std::move(result), std::move(frames)};
}

// The texts of the lines a frame writes, without the cursor moves around them.
std::vector<std::string> Lines(std::string_view frame) {
  std::vector<std::string> lines;
  std::size_t at = frame.find(kErase);
  // A line's text runs from one erase to the next or to the end of the frame. What stands before
  // the first erase, such as the hidden cursor or the moves up, is dropped.
  while (at != std::string_view::npos) {
    std::size_t from = at + kErase.size();
    at = frame.find(kErase, from);
    std::string line(frame.substr(from, at == std::string_view::npos ? frame.npos : at - from));
    // A line drawn for the first time ends with a newline, a redrawn one with a move down; either
    // is cut off so that both kinds compare alike.
    for (std::string_view tail : {"\x1b[1B", "\n"}) {
      if (line.ends_with(tail)) line.resize(line.size() - tail.size());
    }
    lines.push_back(line);
  }
  return lines;
}

// Six rows on a page of ten, so nothing scrolls and the block is eight lines high: help, label and
// the rows.
tui::SelectList MainMenu() {
  return {"Function Select",
          {"Proxy Type", "Select Proxy", "Realtime Traffic", "Proxy Log", "CLI config", "Exit"},
          10};
}

// Each row's text carries its own index, so a wrong window or choice shows in the text too.
tui::SelectList Numbered(std::size_t count) {
  tui::SelectList list{"Pick", {}, 5};
  for (std::size_t i = 0; i < count; ++i) list.Rows.push_back("row" + std::to_string(i));
  return list;
}

TEST(SelectList, MainMenuFramesByteForByte) {
  // Three frames: the opening draw, the redraw after j, and the closing one for Ctrl+C.
  auto run = Drive(MainMenu(), {"j\x03"});
  ASSERT_EQ(run.Frames.size(), 3u);
  const std::string label = "\x1b[34m?\x1b[0m Function Select: ";
  const std::string select = "\x1b[1m\u25b8\x1b[0m";
  EXPECT_EQ(run.Frames[0],
            "\x1b[?25l"
            "\x1b[2K\r" + kHelp + "\n"
            "\x1b[2K\r" + label + "\n"
            "\x1b[2K\r  " + select + " \x1b[4mProxy Type\x1b[0m\n"
            "\x1b[2K\r    Select Proxy\n"
            "\x1b[2K\r    Realtime Traffic\n"
            "\x1b[2K\r    Proxy Log\n"
            "\x1b[2K\r    CLI config\n"
            "\x1b[2K\r    Exit\n");
  // A redraw goes up the eight lines and writes over them, ending each with a move down instead of
  // a newline.
  EXPECT_EQ(run.Frames[1],
            "\x1b[1A\x1b[1A\x1b[1A\x1b[1A\x1b[1A\x1b[1A\x1b[1A\x1b[1A"
            "\x1b[2K\r" + kHelp + "\x1b[1B"
            "\x1b[2K\r" + label + "\x1b[1B"
            "\x1b[2K\r    Proxy Type\x1b[1B"
            "\x1b[2K\r  " + select + " \x1b[4mSelect Proxy\x1b[0m\x1b[1B"
            "\x1b[2K\r    Realtime Traffic\x1b[1B"
            "\x1b[2K\r    Proxy Log\x1b[1B"
            "\x1b[2K\r    CLI config\x1b[1B"
            "\x1b[2K\r    Exit\x1b[1B");
  // Ctrl+C: the block goes, one empty line stays, the cursor comes back.
  std::string erase8;
  for (int i = 0; i < 8; ++i) erase8 += "\x1b[1A\x1b[2K\r";
  EXPECT_EQ(run.Frames[2], erase8 + "\x1b[2K\r\n\x1b[?25h");
  ASSERT_FALSE(run.Result);
  EXPECT_EQ(run.Result.error().message, "^C");
}

TEST(SelectList, ChoosingLeavesOneFaintLine) {
  auto run = Drive(MainMenu(), {"jjjjj\r"});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(run.Result->Index, 5u);
  EXPECT_EQ(run.Result->Text, "Exit");
  std::string erase8;
  for (int i = 0; i < 8; ++i) erase8 += "\x1b[1A\x1b[2K\r";
  // The mark is already green and ends with a reset. Styling it again therefore puts a second
  // green code in front but adds no second reset.
  EXPECT_EQ(run.Frames.back(), erase8 + "\x1b[2K\r\x1b[32m\x1b[32m\u2714\x1b[0m \x1b[2mExit\x1b[0m\n\x1b[?25h");
}

TEST(SelectList, Moves) {
  enum Move { Next, Previous, PageDown, PageUp, First, Last };
  struct Step {
    Move move;
    std::size_t start, highlight;
  };
  // The view begins with Start at 0, so the highlight given here has to lie on the first page.
  // Each step gives the Start and highlight expected after its move.
  struct Case {
    const char* what;
    std::size_t count, page, highlight;
    std::vector<Step> steps;
  };
  // In the paging case Start goes 0, 5, then 12 - 5 = 7 rather than 10. The third page down cannot
  // move Start, and as the highlight is already on row 7 it jumps to row 11. Page up then gives 7
  // - 5 = 2 for both. With three rows, a highlight on row 1 stays put on page down because it is
  // neither at Start nor above it.
  const Case cases[] = {
      {"twelve rows, down five times", 12, 5, 0,
       {{Next, 0, 1}, {Next, 0, 2}, {Next, 0, 3}, {Next, 0, 4}, {Next, 1, 5}}},
      {"twelve rows, paging", 12, 5, 0, {{PageDown, 5, 5}, {PageDown, 7, 7}, {PageDown, 7, 11}, {PageUp, 2, 2}}},
      {"up from the last row scrolls back", 12, 5, 0,
       {{PageDown, 5, 5}, {PageDown, 7, 7}, {PageDown, 7, 11}, {Previous, 7, 10}, {PageUp, 2, 2}, {Previous, 1, 1},
        {PageUp, 0, 0}, {Previous, 0, 0}}},
      {"no move past the last row", 3, 5, 2, {{Next, 0, 2}}},
      {"three rows, page down from the first", 3, 5, 0, {{PageDown, 0, 2}, {PageDown, 0, 2}}},
      {"three rows, page down from the second", 3, 5, 1, {{PageDown, 0, 1}, {PageUp, 0, 0}}},
      {"exactly one page", 5, 5, 0, {{PageDown, 0, 4}, {PageUp, 0, 0}}},
      {"no rows", 0, 5, 0,
       {{Next, 0, 0}, {Previous, 0, 0}, {PageDown, 0, 0}, {PageUp, 0, 0}, {First, 0, 0}, {Last, 0, 0}}},
      {"twelve rows, to the end and back", 12, 5, 3, {{Last, 7, 11}, {Previous, 7, 10}, {First, 0, 0}, {Last, 7, 11}}},
      {"fewer rows than a page, to the end", 3, 5, 0, {{Last, 0, 2}, {First, 0, 0}}},
      {"exactly one page, to the end", 5, 5, 0, {{Last, 0, 4}, {PageUp, 0, 0}}},
  };
  for (const Case& c : cases) {
    tui::ListView view{c.count, c.page, c.highlight};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      switch (s.move) {
        case Next: view.Next(); break;
        case Previous: view.Previous(); break;
        case PageDown: view.PageDown(); break;
        case PageUp: view.PageUp(); break;
        case First: view.First(); break;
        case Last: view.Last(); break;
      }
      EXPECT_EQ(view.Start, s.start) << c.what << ", step " << i;
      EXPECT_EQ(view.Highlight, s.highlight) << c.what << ", step " << i;
    }
  }
}

TEST(SelectList, ScrollMarksFollowTheWindow) {
  auto run = Drive(Numbered(12), {"jjjjj\x04"});
  // The opening frame, five moves and the closing frame.
  ASSERT_EQ(run.Frames.size(), 7u);
  const std::string select = tui::MarkSelect() + " \x1b[4m";
  EXPECT_EQ(Lines(run.Frames[0]), (std::vector<std::string>{kHelp, tui::MarkInitial() + " Pick: ",
                                                             "  " + select + "row0\x1b[0m", "    row1", "    row2",
                                                             "    row3", "\u2193   row4"}));
  // The fifth j puts the highlight on row 5, so the window moves to rows 1 to 5. Rows are hidden
  // on both sides, and the bottom row carries the scroll mark and the highlight together.
  EXPECT_EQ(Lines(run.Frames[5]), (std::vector<std::string>{kHelp, tui::MarkInitial() + " Pick: ", "\u2191   row1",
                                                             "    row2", "    row3", "    row4",
                                                             "\u2193 " + select + "row5\x1b[0m"}));
  // Paging to the end: nothing hidden below, rows hidden above.
  auto end = Drive(Numbered(12), {"ll\x04"});
  // Index 2 is the first row, after help and label. Two page downs put Start at 7, and 7 + 5 is
  // not below 12, so row 11 at index 6 has a blank in place of the down mark.
  EXPECT_EQ(Lines(end.Frames[2])[2], "\u2191 " + select + "row7\x1b[0m");
  EXPECT_EQ(Lines(end.Frames[2])[6], "    row11");
  EXPECT_EQ(end.Result.error().message, "^D");
}

TEST(SelectList, EveryKeyOfAMoveAndNothingElse) {
  struct Case {
    std::string keys;
    std::size_t chosen;
  };
  // The moves start from row 0 of twelve in pages of five: l reaches row 5, ll row 7, and h from
  // there row 2. Cases for moving back first go down far enough that an ignored key would give
  // another row.
  const Case cases[] = {
      {"j", 1}, {"\x0e", 1}, {"\x1b[B", 1}, {"\x1bOB", 1},             // next
      {"jjk", 1}, {"jj\x10", 1}, {"jj\x1b[A", 1}, {"jj\x1bOA", 1},     // previous
      {"l", 5}, {"\x06", 5}, {"\x1b[C", 5}, {"\x1bOC", 5},             // page down
      {"llh", 2}, {"ll\x02", 2}, {"ll\x1b[D", 2}, {"ll\x1bOD", 2},     // page up
      {"\x1b[6~", 5}, {"ll\x1b[5~", 2},                                 // Page Down, Page Up
      {"jjj\x1b[H", 0}, {"jjj\x1b[1~", 0}, {"jjj\x1bOH", 0},            // Home
      {"\x1b[F", 11}, {"\x1b[4~", 11}, {"\x1bOF", 11}, {"\x1b[Fk", 10},  // End
      {"/", 0}, {"x", 0}, {"\t", 0}, {"\x1b", 0}, {"\x1b[H", 0}, {"J", 0}, {"\xc3\xa9", 0},  // no change
      {"G", 0}, {"g", 0}, {" ", 0}, {"q", 0}, {"\x1b[3~", 0}, {"\x1b[2~", 0}, {"\x01", 0}, {"\x05", 0},
      {"\x1bj", 1},  // a stray ESC does not eat the key after it
  };
  for (const Case& c : cases) {
    // Both bytes that can stand for Enter must choose the same row.
    for (std::string enter : {"\r", "\n"}) {
      auto run = Drive(Numbered(12), {c.keys + enter});
      ASSERT_TRUE(run.Result) << c.keys;
      EXPECT_EQ(run.Result->Index, c.chosen) << c.keys;
      EXPECT_EQ(run.Result->Text, "row" + std::to_string(c.chosen));
    }
  }
  // Each key that does not close the list draws it again.
  EXPECT_EQ(Drive(Numbered(12), {"/x\x1b[Hj\r"}).Frames.size(), 6u);
}

TEST(SelectList, EmptyListOnlyClosesOnCtrlCOrCtrlD) {
  tui::SelectList empty{"Proxy Mode", {}};
  auto run = Drive(empty, {"\rjlhk\n\x04"});
  ASSERT_FALSE(run.Result);
  EXPECT_EQ(run.Result.error().message, "^D");
  // Seven keys, of which the first six, both Enters among them, only redraw: 1 + 6 + 1 frames.
  ASSERT_EQ(run.Frames.size(), 8u);
  const std::vector<std::string> lines{kHelp, tui::MarkInitial() + " Proxy Mode: ", "", "No results"};
  for (std::size_t i = 0; i + 1 < run.Frames.size(); ++i) {
    EXPECT_EQ(Lines(run.Frames[i]), lines) << "frame " << i;
  }
  EXPECT_EQ(run.Frames.back(),
            "\x1b[1A\x1b[2K\r\x1b[1A\x1b[2K\r\x1b[1A\x1b[2K\r\x1b[1A\x1b[2K\r\x1b[2K\r\n\x1b[?25h");
}

TEST(SelectList, HighlightedRowEndingWithAMarkHasOneReset) {
  tui::SelectList modes{"Select Proxy Mode", {"global", "rule " + tui::MarkGood(), "direct"}};
  auto run = Drive(modes, {"j\r"});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(run.Result->Text, "rule " + tui::MarkGood());
  // The row ends with the mark's own reset, which also ends the underline, so no other reset
  // follows. Index 3 is the second row.
  EXPECT_EQ(Lines(run.Frames[1])[3], "  " + tui::MarkSelect() + " \x1b[4mrule \x1b[32m\u2714\x1b[0m");
  EXPECT_TRUE(run.Frames.back().ends_with("\x1b[2K\r\x1b[32m" + tui::MarkGood() + " \x1b[2mrule " + tui::MarkGood() +
                                          "\n\x1b[?25h"));
}

// The label is made safe here; a row is drawn as its caller made it, who
// made its outside text safe before adding a mark, and handed back as given.
TEST(SelectList, TheLabelIsDrawnNeutralisedAndRowsAsTheCallerMadeThem) {
  const std::string R = "\xef\xbf\xbd";  // U+FFFD
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and the 2 would become part of it.
  const std::string name = "\x1b]0;pwned\x07 \xc2\x9b" "2J\n\x1b[32m\u2714\x1b[0m";
  const std::string row = util::SafeLine(name) + " " + tui::MarkGood();
  tui::SelectList list{"G\x1b[2J\x1b[32m\u2714\x1b[0m", {"\U0001F1ED\U0001F1F0 \u9999\u6e2f", row}};
  auto run = Drive(list, {"j\r"});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(run.Result->Text, row);
  // Each control character, the two-byte U+009B and the newline included, becomes one U+FFFD,
  // while the printable rest of its sequence stays as text. The mark added after SafeLine keeps
  // its real escape codes.
  const std::string shown = R + "]0;pwned" + R + " " + R + "2J" + R + R + "[32m\u2714" + R + "[0m " + tui::MarkGood();
  EXPECT_EQ(row, shown);
  EXPECT_EQ(Lines(run.Frames[0]),
            (std::vector<std::string>{kHelp, tui::MarkInitial() + " G" + R + "[2J" + R + "[32m\u2714" + R + "[0m: ",
                                      "  " + tui::MarkSelect() + " \x1b[4m\U0001F1ED\U0001F1F0 \u9999\u6e2f\x1b[0m",
                                      "    " + shown}));
  EXPECT_EQ(Lines(run.Frames[1])[3], "  " + tui::MarkSelect() + " \x1b[4m" + shown);
  EXPECT_TRUE(run.Frames.back().ends_with("\x1b[2K\r\x1b[32m" + tui::MarkGood() + " \x1b[2m" + shown + "\n\x1b[?25h"))
      << run.Frames.back();
}

TEST(SelectList, InputEndingClosesWithItsError) {
  auto run = Drive(MainMenu(), {"jj"});
  ASSERT_FALSE(run.Result);
  // The reader's own message comes through unchanged, and the block is closed just as for Ctrl+C.
  EXPECT_EQ(run.Result.error().message, "EOF");
  EXPECT_TRUE(run.Frames.back().ends_with("\x1b[2K\r\n\x1b[?25h"));
}

TEST(SelectList, PageSizeZeroMeansTheDefault) {
  auto list = Numbered(12);
  list.PageSize = 0;
  auto run = Drive(list, {"\x03"});
  // Help and label plus the five rows of the default page.
  EXPECT_EQ(Lines(run.Frames[0]).size(), 7u);
}

// The same list with its rows made on demand from `list`'s texts; `made`
// gets the index of every row made.
tui::SelectList OnDemand(const tui::SelectList& list, std::vector<std::size_t>& made) {
  // Rows stays empty, so a list that looked there instead of at MakeRow would show nothing. The
  // lambda owns a copy of the texts but only refers to `made`, which must outlive the returned
  // list. An index out of range throws from at().
  return {.Label = list.Label,
          .PageSize = list.PageSize,
          .MakeRow = [rows = list.Rows, &made](std::size_t index) {
            made.push_back(index);
            return rows.at(index);
          },
          .RowCount = list.Rows.size()};
}

// Like Drive, but with a fixed width for the whole session; 0 gives the same uncut lines as having
// no width source.
Outcome DriveAt(const tui::SelectList& list, std::vector<std::string> chunks, std::size_t columns) {
  tui::ScriptedBytes bytes(std::move(chunks));
  tui::KeyReader keys(bytes);
  std::vector<std::string> frames;
  auto result = tui::Run(list, keys, [&](std::string_view frame) { frames.emplace_back(frame); },
                         [columns] { return columns; });
  return {std::move(result), std::move(frames)};
}

TEST(SelectList, RowsMadeOnDemandDrawAndChooseAsTheirTexts) {
  const std::string hostile = util::SafeLine("\x1b]0;pwned\x07 \xc2\x9b" "2J\n") + tui::MarkGood();
  struct Case {
    const char* what;
    tui::SelectList list;
    std::string keys;
  };
  // The paging script walks through most moves: five j give Start 1 and row 5, l gives 6 and 6,
  // the next l 7 and 7, j and k go to row 8 and back, and h ends at row 2, which Enter picks.
  const Case cases[] = {
      {"main menu, chosen", MainMenu(), "jjjjj\r"},
      {"twelve rows, down and paging", Numbered(12), "jjjjjlljkh\r"},
      {"twelve rows, to the end, Ctrl+D", Numbered(12), "lll\x04"},
      {"no rows", {"Proxy Mode", {}}, "\rjlhk\n\x04"},
      {"a row ending with a mark", {"Select Proxy Mode", {"global", "rule " + tui::MarkGood(), "direct"}}, "j\r"},
      {"control characters and wide texts",
       {"G\x1b[2J", {"\U0001F1ED\U0001F1F0 \u9999\u6e2f", hostile, "Latency Test"}}, "jj\x1b[Ak\r"},
      {"input ending", Numbered(7), "jj"},
  };
  for (const Case& c : cases) {
    // The narrow widths cut rows and the wide one leaves the short texts whole, so both forms must
    // also agree on where a line is cut.
    for (std::size_t columns : {0, 8, 12, 80}) {
      auto given = DriveAt(c.list, {c.keys}, columns);
      // A fresh record for each run; OnDemand needs one, though this test compares only frames and
      // results.
      std::vector<std::size_t> made;
      auto on_demand = DriveAt(OnDemand(c.list, made), {c.keys}, columns);
      EXPECT_EQ(on_demand.Frames, given.Frames) << c.what << ", " << columns << " columns";
      ASSERT_EQ(on_demand.Result.has_value(), given.Result.has_value()) << c.what;
      if (given.Result) {
        EXPECT_EQ(on_demand.Result->Index, given.Result->Index) << c.what;
        EXPECT_EQ(on_demand.Result->Text, given.Result->Text) << c.what;
      } else {
        EXPECT_EQ(on_demand.Result.error().message, given.Result.error().message) << c.what;
      }
    }
  }
}

TEST(SelectList, RowsMadeOnDemandAreOnlyTheWindowsAndTheChosenOne) {
  std::vector<std::size_t> made;
  // A million rows, with PageSize left at its default of five.
  tui::SelectList list{.Label = "All Nodes",
                       .MakeRow = [&](std::size_t index) {
                         made.push_back(index);
                         return "node-" + std::to_string(index);
                       },
                       .RowCount = 1000000};
  // l moves the window to rows 5 to 9 and j moves the highlight to row 6 inside it. The rows are
  // made again for that second draw, as no texts are kept between frames.
  auto run = Drive(list, {"lj\r"});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(run.Result->Index, 6u);
  EXPECT_EQ(run.Result->Text, "node-6");
  // Three frames of five rows, then the chosen row for the closing line.
  const std::vector<std::size_t> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 7, 8, 9, 6};
  EXPECT_EQ(made, expected);
}

}  // namespace
