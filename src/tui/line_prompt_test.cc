/*
 * Drives the line prompt with scripted key bytes and checks the exact terminal bytes it writes and
 * the result it returns. Drive runs one prompt until it closes; Lines then strips the cursor and
 * erase sequences from a frame, so that a test can compare the rest with what PromptLine builds.
 * How the bytes are split into chunks decides how many frames come out, because pending keys put
 * off the drawing. ShownAt does the same on a terminal of a given width, to test how a long text
 * is cut.
 */
#include "tui/line_prompt.h"

#include <gtest/gtest.h>

#include "tui/style.h"

namespace {

// One reset ends both the bold and the colour, so the label after the mark has to turn bold on
// again.
const std::string kGood = "\x1b[1m\x1b[32m\u2714\x1b[0m";
const std::string kBad = "\x1b[1m\x1b[31m\u2717\x1b[0m";
const std::string kMark = "\u2588";

struct Outcome {
  util::Result<std::string> Result;
  // One entry for each call of the sink, so the size counts the drawings, the opening and closing
  // ones included.
  std::vector<std::string> Frames;
};

// Each chunk of keys arrives apart from the next, as keys typed one by one
// do; the keys of one chunk arrive together, as a paste's do.
Outcome Drive(const tui::LinePrompt& prompt, std::vector<std::string> chunks) {
  tui::ScriptedBytes bytes(std::move(chunks));
  tui::KeyReader keys(bytes);
  std::vector<std::string> frames;
  // No width source is passed, so the width counts as unknown and no text is cut. Each frame is
  // copied, since the view points into a temporary string that is gone once the sink returns.
  auto result = tui::Run(prompt, keys, [&](std::string_view frame) { frames.emplace_back(frame); });
  return {std::move(result), std::move(frames)};
}

// The lines a frame writes after erasing the old block.
std::vector<std::string> Lines(std::string frame) {
  // The first frame starts by hiding the cursor; a later one starts with one move up and erase for
  // each line of the block it replaces.
  for (std::string_view lead : {"\x1b[?25l", "\x1b[1A\x1b[2K\r"}) {
    while (frame.starts_with(lead)) frame.erase(0, lead.size());
  }
  // The sequence that shows the cursor is 6 bytes long.
  if (frame.ends_with("\x1b[?25h")) frame.resize(frame.size() - 6);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < frame.size();) {
    std::size_t end = frame.find('\n', at);
    std::string line = frame.substr(at, end - at);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(line.starts_with("\x1b[2K\r")) << line;
    lines.push_back(line.substr(5));
    at = end + 1;
  }
  return lines;
}

std::string PromptLine(const std::string& mark, const std::string& label, const std::string& shown) {
  // The label and its colon are styled apart, hence the reset and new bold between them.
  return mark + " \x1b[1m" + label + "\x1b[0m\x1b[1m:\x1b[0m " + shown;
}

util::Status NeedsBang(const std::string& text) {
  // An empty text is rejected too, as it does not end in a bang.
  if (text.ends_with("!")) return {};
  return util::Fail("needs a bang");
}

TEST(LinePrompt, OpensWithTheTextAndTheEditMarkAfterIt) {
  auto run = Drive({"L", "abc"}, {"\x03"});
  ASSERT_EQ(run.Frames.size(), 2u);
  EXPECT_EQ(run.Frames[0], "\x1b[?25l\x1b[2K\r" + PromptLine(kGood, "L", "abc" + kMark) + "\n");
  // Closing moves up over the one old line, erases it and leaves an empty line in its place before
  // showing the cursor again.
  EXPECT_EQ(run.Frames[1], "\x1b[1A\x1b[2K\r\x1b[2K\r\n\x1b[?25h");
  EXPECT_EQ(run.Result.error().message, "^C");
}

TEST(LinePrompt, EditsAtTheEditPosition) {
  auto run = Drive({"L", "abc"}, {"\x1b[D", "\x1b[D", "\x7f", "\r"});
  ASSERT_EQ(run.Frames.size(), 5u);
  // The mark covers the character at the edit position: after one Left from 3 to 2 the "c" is
  // hidden, not deleted, as the next frame shows.
  EXPECT_EQ(Lines(run.Frames[1]), std::vector<std::string>{PromptLine(kGood, "L", "ab" + kMark)});
  EXPECT_EQ(Lines(run.Frames[2]), std::vector<std::string>{PromptLine(kGood, "L", "a" + kMark + "c")});
  EXPECT_EQ(Lines(run.Frames[3]), std::vector<std::string>{PromptLine(kGood, "L", kMark + "c")});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(*run.Result, "bc");
}

TEST(LinePrompt, MovesStayWithinTheText) {
  struct Case {
    std::string keys;
    std::string text;
  };
  // Every row gets an Enter appended in the same chunk. In the fourth row the lone ESC therefore
  // comes right before that Enter, which must still be taken as Enter.
  const Case cases[] = {
      {"\x02\x02\x02\x02\x7f\x7fX", "Xab"},    // Ctrl+B stops at 0, Backspace there does nothing
      {"\x1bOD\x1bOD\x06\x06\x06Y", "abY"},    // Ctrl+F stops at the end
      {"\x1b[D\x1b[CZ", "abZ"},
      {"\t\x1b[A\x1b[B\x1b[2~\x1b[5~\x1b[6~\x1b", "ab"},  // keys with no behaviour
      {"\x1bq", "abq"},                         // a stray ESC does not eat the key after it
  };
  for (const Case& c : cases) {
    auto run = Drive({"L", "ab"}, {c.keys + "\r"});
    ASSERT_TRUE(run.Result) << c.keys;
    EXPECT_EQ(*run.Result, c.text) << c.keys;
  }
}

TEST(LinePrompt, LineEditingKeys) {
  struct Case {
    const char* what;
    std::string initial, keys, text;
  };
  // Ctrl+W goes back over spaces first, then over the word: in "one two  " it moves from 9 to 7 to
  // 4 and leaves "one ". Inside "one two" at position 6 it stops at 4 too, deletes "tw" and keeps
  // the "o" under the mark.
  const Case cases[] = {
      {"Home", "abc", "\x1b[HX", "Xabc"},
      {"Home, other forms", "abc", "\x1b[1~X\x1bOHY", "YXabc"},
      {"Ctrl+A", "abc", "\x01X", "Xabc"},
      {"End", "abc", "\x01\x1b[FX", "abcX"},
      {"End, other forms", "abc", "\x01\x1b[4~X\x01\x1bOFY", "abcXY"},
      {"Ctrl+E", "abc", "\x01\x05X", "abcX"},
      {"Delete at the edit mark", "abc", "\x1b[D\x1b[D\x1b[3~", "ac"},
      {"Delete at the end does nothing", "abc", "\x1b[3~", "abc"},
      {"Delete at the start", "abc", "\x01\x1b[3~\x1b[3~X", "Xc"},
      {"Ctrl+U deletes what is before the mark", "http://old/path", "\x1b[D\x1b[D\x15", "th"},
      {"Ctrl+U at the start does nothing", "abc", "\x01\x15X", "Xabc"},
      {"Ctrl+K deletes from the mark on", "http://old/path", "\x01\x06\x06\x0b", "ht"},
      {"Ctrl+K at the end does nothing", "abc", "\x0bX", "abcX"},
      {"Ctrl+U, then typing", "http://old:9090", "\x15http://new:9090", "http://new:9090"},
      {"Ctrl+W the last word", "one two", "\x17", "one "},
      {"Ctrl+W over spaces, then the word", "one two  ", "\x17", "one "},
      {"Ctrl+W twice", "one two three", "\x17\x17", "one "},
      {"Ctrl+W inside a word", "one two", "\x1b[D\x17", "one o"},
      {"Ctrl+W with no space before", "abc", "\x17", ""},
      {"Ctrl+W at the start does nothing", "abc", "\x01\x17", "abc"},
      {"Ctrl+W only spaces", "   ", "\x17", ""},
      {"characters, not bytes", "h\xc3\xa9 \xe2\x82\xac\xe2\x82\xac", "\x1b[D\x17", "h\xc3\xa9 \xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    // A mask changes only what is drawn, so the same keys must give the same text with it and
    // without it.
    for (std::optional<char32_t> mask : {std::optional<char32_t>{}, std::optional<char32_t>{U'*'}}) {
      auto run = Drive({"L", c.initial, {}, mask}, {c.keys + "\r"});
      ASSERT_TRUE(run.Result) << c.what;
      EXPECT_EQ(*run.Result, c.text) << c.what << (mask ? ", masked" : "");
    }
  }
  // Where the edit mark ends up, drawn.
  auto home = Drive({"L", "abc"}, {"\x01", "\x1b[3~", "\x03"});
  EXPECT_EQ(Lines(home.Frames[1]), std::vector<std::string>{PromptLine(kGood, "L", kMark + "bc")});
  EXPECT_EQ(Lines(home.Frames[2]), std::vector<std::string>{PromptLine(kGood, "L", kMark + "c")});
  auto masked = Drive({"S", "ab cd", {}, U'*'}, {"\x17", "\x03"});
  // Ctrl+W leaves "ab ", three characters; the space is drawn as a star like the others.
  EXPECT_EQ(Lines(masked.Frames[1]), std::vector<std::string>{PromptLine(kGood, "S", "***" + kMark)});
}

TEST(LinePrompt, EditsByCharacterNotByte) {
  auto run = Drive({"L", "h\xc3\xa9llo"}, {"\x1b[D\x1b[D\x1b[D\x7f\xe2\x82\xac", "\r"});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(*run.Result, "h\xe2\x82\xacllo");
  // The last frame is the accepted one, so the one before it shows the edit. Three Lefts go from 5
  // to 2, Backspace removes the two-byte character at 1, and the euro sign goes in there, leaving
  // the mark over the first "l".
  EXPECT_EQ(Lines(run.Frames[run.Frames.size() - 2]),
            std::vector<std::string>{PromptLine(kGood, "L", "h\xe2\x82\xac" + kMark + "lo")});
  // Bytes that are no UTF-8 in the initial text become replacement characters.
  auto broken = Drive({"L", "a\xff"}, {"\r"});
  EXPECT_EQ(*broken.Result, "a\xef\xbf\xbd");
}

TEST(LinePrompt, ValidatorChoosesTheMarkAtEveryDrawing) {
  auto run = Drive({"L", "hi", NeedsBang}, {"!", "\x7f", "\x03"});
  ASSERT_EQ(run.Frames.size(), 4u);
  EXPECT_EQ(Lines(run.Frames[0]), std::vector<std::string>{PromptLine(kBad, "L", "hi" + kMark)});
  EXPECT_EQ(Lines(run.Frames[1]), std::vector<std::string>{PromptLine(kGood, "L", "hi!" + kMark)});
  EXPECT_EQ(Lines(run.Frames[2]), std::vector<std::string>{PromptLine(kBad, "L", "hi" + kMark)});
}

TEST(LinePrompt, RejectedEnterShowsTheErrorOnce) {
  auto run = Drive({"L", "hi", NeedsBang}, {"\r", "x", "\r", "\x04"});
  ASSERT_EQ(run.Frames.size(), 5u);
  const std::string error = "\x1b[31m>>\x1b[0m \x1b[31mneeds a bang\x1b[0m";
  // Only one line is erased here, the opening block's, though two are written; the next frame has
  // to erase two and writes one.
  EXPECT_EQ(run.Frames[1], "\x1b[1A\x1b[2K\r\x1b[2K\r" + PromptLine(kBad, "L", "hi" + kMark) + "\n\x1b[2K\r" +
                               error + "\n");
  EXPECT_EQ(run.Frames[2], "\x1b[1A\x1b[2K\r\x1b[1A\x1b[2K\r\x1b[2K\r" + PromptLine(kBad, "L", "hix" + kMark) + "\n");
  EXPECT_EQ(Lines(run.Frames[3]), (std::vector<std::string>{PromptLine(kBad, "L", "hix" + kMark), error}));
  // Ctrl+D closes whatever the text holds, erasing both lines of the block.
  EXPECT_EQ(run.Frames[4], "\x1b[1A\x1b[2K\r\x1b[1A\x1b[2K\r\x1b[2K\r\n\x1b[?25h");
  EXPECT_EQ(run.Result.error().message, "^D");
}

TEST(LinePrompt, KeysThatComeTogetherAreDrawnAndValidatedOnce) {
  std::size_t checks = 0;
  auto counted = [&checks](const std::string& text) {
    ++checks;
    return NeedsBang(text);
  };
  const std::string pasted(1'000, 'p');
  auto run = Drive({"L", "", counted}, {pasted + "\x1b[D\x7f!", "\x03"});
  ASSERT_EQ(run.Frames.size(), 3u);
  // Closing with Ctrl+C draws an empty line and runs no validator.
  EXPECT_EQ(checks, 2u);  // the opening frame's, then the paste's
  ASSERT_TRUE(run.Result.error().message == "^C");
  // Left goes from 1000 to 999, Backspace leaves 999 characters with the position at 998, and the
  // bang goes in there. One "p" still follows it under the mark, so the text does not end in a
  // bang and the mark is the bad one.
  EXPECT_EQ(Lines(run.Frames[1]), std::vector<std::string>{PromptLine(kBad, "L", pasted.substr(2) + "!" + kMark)});

  // A rejected Enter among them is drawn at once, its error line with it;
  // the keys after it remove the line.
  checks = 0;
  const std::string error = "\x1b[31m>>\x1b[0m \x1b[31mneeds a bang\x1b[0m";
  auto rejected = Drive({"L", "", counted}, {"ab\rcd", "\x03"});
  ASSERT_EQ(rejected.Frames.size(), 4u);
  EXPECT_EQ(Lines(rejected.Frames[1]), (std::vector<std::string>{PromptLine(kBad, "L", "ab" + kMark), error}));
  EXPECT_EQ(Lines(rejected.Frames[2]), std::vector<std::string>{PromptLine(kBad, "L", "abcd" + kMark)});
  EXPECT_EQ(checks, 4u);  // opening, Enter, its frame, the last frame
}

TEST(LinePrompt, AcceptingLeavesTheFaintLabelAndTheText) {
  // The first Enter is rejected, and the prompt goes on with the same text: Backspace removes the
  // "x", the bang is typed, and the second Enter accepts.
  auto run = Drive({"L", "", NeedsBang}, {"x\r\x7f!\r"});
  ASSERT_TRUE(run.Result);
  EXPECT_EQ(*run.Result, "!");
  auto plain = Drive({"L"}, {"x\r"});
  ASSERT_TRUE(plain.Result);
  EXPECT_EQ(*plain.Result, "x");
  // The "x" and the Enter share a chunk, so this frame directly replaces the opening one. The edit
  // mark stays in it.
  EXPECT_EQ(plain.Frames.back(), "\x1b[1A\x1b[2K\r\x1b[2K\r\x1b[2mL\x1b[0m\x1b[2m:\x1b[0m x\u2588\n\x1b[?25h");
}

TEST(LinePrompt, MaskHidesEveryCharacter) {
  auto run = Drive({"Zorva API Secret", "s3cret", {}, U'*'}, {"\x1b[D", "\xc3\xa9", "\r"});
  ASSERT_TRUE(run.Result);
  // The result holds the real characters; the mask is only drawn.
  EXPECT_EQ(*run.Result, "s3cre\xc3\xa9t");
  for (const std::string& frame : run.Frames) {
    EXPECT_EQ(frame.find("s3"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("\xc3\xa9"), std::string::npos) << frame;
  }
  EXPECT_EQ(Lines(run.Frames[0]), std::vector<std::string>{PromptLine(kGood, "Zorva API Secret", "******" + kMark)});
  // After Left the mark stands in place of the sixth star, so five remain. The typed character
  // makes seven in all, six of them drawn as stars.
  EXPECT_EQ(Lines(run.Frames[1]), std::vector<std::string>{PromptLine(kGood, "Zorva API Secret", "*****" + kMark)});
  EXPECT_EQ(Lines(run.Frames[2]), std::vector<std::string>{PromptLine(kGood, "Zorva API Secret", "******" + kMark)});
  EXPECT_EQ(Lines(run.Frames[3]),
            std::vector<std::string>{"\x1b[2mZorva API Secret\x1b[0m\x1b[2m:\x1b[0m ******" + kMark});
  // A mask that is no character still hides the text.
  auto odd = Drive({"S", "ab", {}, char32_t{0xd800}}, {"\r"});
  // 0xd800 is a surrogate, which UTF-8 cannot encode, so the star is drawn instead.
  EXPECT_EQ(Lines(odd.Frames[0]), std::vector<std::string>{PromptLine(kGood, "S", "**" + kMark)});
}

TEST(LinePrompt, ControlCharactersInLabelTextAndErrorAreNeutralised) {
  const std::string R = "\xef\xbf\xbd";  // U+FFFD
  auto rejectLoudly = [](const std::string&) -> util::Status { return util::Fail("bad \x1b[2J\n"); };
  auto run = Drive({"L\x1b]0;x\x07", "a\rb", rejectLoudly}, {"\r\x03"});
  // The rejected Enter is drawn at once although Ctrl+C is already pending; without that there
  // would be two frames and no error line to check.
  ASSERT_EQ(run.Frames.size(), 3u);
  EXPECT_EQ(Lines(run.Frames[1]), (std::vector<std::string>{PromptLine(kBad, "L" + R + "]0;x" + R, "a" + R + "b" + kMark),
                                                             "\x1b[31m>>\x1b[0m \x1b[31mbad " + R + "[2J" + R + "\x1b[0m"}));
  // What is accepted is the text as it was given.
  auto accepted = Drive({"L", "a\x1b" "b"}, {"\r"});
  ASSERT_TRUE(accepted.Result);
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(*accepted.Result, "a\x1b" "b");
  EXPECT_EQ(Lines(accepted.Frames.back()),
            std::vector<std::string>{"\x1b[2mL\x1b[0m\x1b[2m:\x1b[0m a" + R + "b" + kMark});
}

TEST(LinePrompt, InputEndingClosesWithItsError) {
  auto run = Drive({"L", "abc"}, {"d"});
  ASSERT_FALSE(run.Result);
  // The reader's own message is passed on, and the text typed so far is not returned.
  EXPECT_EQ(run.Result.error().message, "EOF");
  EXPECT_EQ(run.Frames.back(), "\x1b[1A\x1b[2K\r\x1b[2K\r\n\x1b[?25h");
}

}  // namespace

namespace {

// The prompt line's text on a terminal `columns` wide, after `keys`.
std::string ShownAt(std::size_t columns, const std::string& initial, const std::string& keys) {
  // Ctrl+C comes in a chunk of its own, so that what the keys did is drawn before the prompt
  // closes.
  tui::ScriptedBytes bytes({keys, "\x03"});
  tui::KeyReader reader(bytes);
  std::vector<std::string> frames;
  tui::LinePrompt prompt{"L", initial};
  auto result = tui::Run(
      prompt, reader, [&](std::string_view frame) { frames.emplace_back(frame); }, [columns] { return columns; });
  EXPECT_FALSE(result.has_value());
  // The frame before the one Ctrl+C closes with.
  std::string line = Lines(frames[frames.size() - 2]).front();
  // With nothing shown after it this is just the part before the text, so the rest of the line is
  // the fitted text alone.
  const std::string prefix = PromptLine(kGood, "L", "");
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  return line.substr(prefix.size());
}

TEST(LinePrompt, TextWiderThanTheTerminalShowsThePartAroundTheEditMark) {
  // "✔ L: " takes 5 of the columns.
  struct Case {
    const char* what;
    std::size_t columns;
    std::string initial;
    std::string keys;
    std::string shown;
  };
  const std::string digits = "0123456789abcdefghij";  // 20 characters
  // At 15 columns the text has 10, of which 2 are kept for ellipses, leaving 8. With the mark at
  // the end, it takes 1 and seven digits fill the rest. Inside, one character after the mark fits
  // in a third of the 8, then six before it. Wide characters take 2 each: three and the mark make
  // 7, and a fourth would make 9.
  for (const Case& c : {
           Case{"fits", 26, digits, "", digits + kMark},
           Case{"unknown width", 0, digits, "", digits + kMark},
           Case{"edit mark at the end", 15, digits, "", "\u2026" "defghij" + kMark},
           Case{"edit mark at the start", 15, digits, std::string(20, '\x02'), kMark + "1234567\u2026"},
           Case{"edit mark inside", 15, digits, std::string(10, '\x02'), "\u2026" "456789" + kMark + "b\u2026"},
           Case{"wide characters", 15, "香港香港香港香港", "", "\u2026港香港" + kMark},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownAt(c.columns, c.initial, c.keys), c.shown);
  }
}

}  // namespace
