// Lines wider than the terminal, through the real program: a widget's
// lines are redrawn in place by counting them, so none may wrap, whatever
// the names the daemon sends, and whatever the window's size, even when
// it changes while a widget is open.

#include <utf8.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ansi.h"
#include "tests/terminal/sized_screen.h"

namespace terminal {
namespace {

using screens::Patience;
using screens::Wait;

constexpr std::string_view kErase = "\x1b[2K\r";
constexpr std::string_view kUp = "\x1b[1A";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kEditMark = "\u2588";

// Columns of the characters these fixtures use: CJK and the full-width
// colon take two, everything else one.
std::size_t Columns(std::string_view text) {
  std::size_t width = 0;
  for (auto it = text.begin(); it != text.end();) {
    const std::uint32_t c = utf8::next(it, text.end());
    width += (c >= 0x4e00 && c <= 0x9fff) || c == 0xff1a ? 2 : 1;
  }
  return width;
}

// Every line the program drew after `from`: what follows each erase-line,
// up to what ends the line (a move, a line end or the next erase).
std::vector<std::string> DrawnLines(const std::string& out, std::size_t from) {
  std::vector<std::string> lines;
  for (std::size_t at = out.find(kErase, from); at != std::string::npos;) {
    const std::size_t start = at + kErase.size();
    std::size_t end = out.size();
    for (std::string_view stop : {"\x1b[1B", "\x1b[1A", "\r\n", "\n", "\x1b[2K"}) {
      end = std::min(end, out.find(stop, start));
    }
    lines.push_back(testsupport::StripAnsi(std::string_view(out).substr(start, end - start)));
    at = out.find(kErase, start);
  }
  return lines;
}

// Fails for each line after `from` wider than `cols`.
void ExpectAllFit(const std::string& out, std::size_t from, std::size_t cols) {
  for (const std::string& line : DrawnLines(out, from)) {
    EXPECT_LE(Columns(line), cols) << "[" << line << "]";
  }
}

bool AnyLineEndsCut(const std::string& out, std::size_t from, std::string_view start) {
  for (const std::string& line : DrawnLines(out, from)) {
    if (line.find(start) != std::string::npos && line.ends_with(kEllipsis)) return true;
  }
  return false;
}

const std::string kLongName = "node-" + std::string(115, 'x');  // 120 columns
std::string CjkName() {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "香港";  // 120 columns
  return name;
}

std::string Listing() {
  return R"({"mode":"rule","listing":{"proxies":{
    "G":{"type":"Selector","all":[")" + kLongName + R"(",")" + CjkName() + R"(","short"],"now":"short"},
    ")" + kLongName + R"(":{"type":"Selector","all":["a"],"now":"a"}}}})";
}

using LineWidth = SizedScreenTest;

TEST_F(LineWidth, NoWidgetLineIsWiderThanTheTerminal) {
  for (int cols : {30, 41, 80}) {
    SCOPED_TRACE(cols);
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartSized(cols, {}, Listing()));
    ASSERT_TRUE(pty->WaitForPlain("Function Select: ", 0, Patience(Wait::Start))) << pty->Output();
    ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
    std::size_t from = pty->Mark();
    Pick(kSelectProxyRow);
    ASSERT_TRUE(pty->WaitForPlain("Proxy Mode: ", from, Patience())) << pty->Output().substr(from);
    pty->Send("j");  // the long group's name, highlighted
    from = pty->Mark();
    pty->Send("k\r");
    ASSERT_TRUE(pty->WaitForPlain("G: ", from, Patience())) << pty->Output().substr(from);
    from = pty->Mark();
    pty->Send("jj");  // the long names, each highlighted once
    ASSERT_TRUE(pty->WaitForPlain("\u25b8 " + CjkName().substr(0, 6), from, Patience()))
        << pty->Output().substr(from);
    pty->Send("\x03");
    ASSERT_TRUE(Exit().has_value());

    ExpectAllFit(pty->Output(), 0, static_cast<std::size_t>(cols));
    EXPECT_TRUE(AnyLineEndsCut(pty->Output(), 0, "node-xxx"));
    EXPECT_TRUE(AnyLineEndsCut(pty->Output(), 0, "香港"));
    if (cols < 41) {
      EXPECT_TRUE(AnyLineEndsCut(pty->Output(), 0, "Use the arrow keys"));
    }
  }
}

// Names of characters two columns wide that older width tables took for
// one, and of emoji sequences drawn as one two-column picture whatever
// their code points add up to: cut to a narrow window, each row ends with
// "…" at the width the terminal draws, no picture split.
TEST_F(LineWidth, WideCharactersAndEmojiSequencesAreCutWhole) {
  const std::vector<std::string> pictures = {
      "\U0001F7F0", "\U00018B00", "\U00018D00", "\U0001AFF0",        // wide since Unicode 14 and 15
      "\U0001F1ED\U0001F1F0",                                        // a flag
      "\U0001F468\u200d\U0001F469\u200d\U0001F467",                 // a family
      "\u2764\ufe0f", "\U0001F44D\U0001F3FB"};                       // emoji presentation, skin tone
  // `count` pictures, two columns each, starting from the `first`th.
  auto name = [&](std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pictures[(first + i) % pictures.size()];
    return text;
  };
  const std::string group = name(0, 24), member = name(3, 24);  // 48 columns each
  ASSERT_NO_FATAL_FAILURE(StartSized(30, {}, R"({"mode":"rule","listing":{"proxies":{
    ")" + group + R"(":{"type":"Selector","all":[")" + member + R"(","b"],"now":"b"}}}})"));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  // 29 columns each: the row's marks, whole pictures, the ellipsis.
  const std::string group_row = "  \u25b8 " + name(0, 12) + std::string(kEllipsis);
  ASSERT_TRUE(pty->WaitForPlain(group_row, from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  pty->Send("\r");
  const std::string label = "? " + name(0, 13) + std::string(kEllipsis);
  const std::string member_row = "    " + name(3, 12) + std::string(kEllipsis);
  ASSERT_TRUE(pty->WaitForPlain(member_row, from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  pty->Send("j");
  const std::string highlighted = "  \u25b8 " + name(3, 12) + std::string(kEllipsis);
  ASSERT_TRUE(pty->WaitForPlain(highlighted, from, Patience())) << pty->Output().substr(from);
  pty->Send("\x03");
  ASSERT_TRUE(Exit().has_value());

  const std::vector<std::string> lines = DrawnLines(pty->Output(), 0);
  for (const std::string& line : {group_row, label, member_row, highlighted}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  // The redraw of the member list goes up over exactly its five lines
  // (help, label, "Latency Test", the two members): none took a second one.
  const std::string frame = pty->Output().substr(from);
  std::string up;
  for (int i = 0; i < 5; ++i) up += kUp;
  EXPECT_TRUE(frame.starts_with(up + std::string(kErase))) << frame;
}

// With room enough, or no width told, a row is drawn whole, exactly as
// it always was.
TEST_F(LineWidth, LinesThatFitOrOfUnknownWidthAreDrawnWhole) {
  for (int cols : {200, 0}) {
    SCOPED_TRACE(cols);
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartSized(cols, {}, Listing()));
    ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
    std::size_t from = pty->Mark();
    Pick(kSelectProxyRow);
    ASSERT_TRUE(pty->WaitForPlain("Proxy Mode: ", from, Patience())) << pty->Output().substr(from);
    from = pty->Mark();
    Pick(0);
    ASSERT_TRUE(pty->WaitFor(screens::RowLine(CjkName(), false) + "\r\n", from, Patience()))
        << pty->Output().substr(from);
    EXPECT_NE(pty->Output().find(screens::RowLine("[a] " + kLongName, false) + "\r\n", from), std::string::npos)
        << pty->Output().substr(from);
    EXPECT_EQ(pty->Output().find(kEllipsis), std::string::npos);
  }
}

// Made narrower while the member list is open: the list is drawn again at
// once, without a key, over all the lines the old one now takes, the long
// row wrapped over three of them.
TEST_F(LineWidth, ANarrowerWindowRedrawsTheOpenList) {
  const std::string member = "m-" + std::string(78, 'y');  // 80 columns, 84 with the row's marks
  ASSERT_NO_FATAL_FAILURE(StartSized(100, {}, R"({"mode":"rule","listing":{"proxies":{
    "G":{"type":"Selector","all":[")" + member + R"(","b","c"],"now":"b"}}}})"));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitForPlain("Proxy Mode: ", from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitForPlain("  c", from, Patience())) << pty->Output().substr(from);
  ExpectAllFit(pty->Output(), from, 100);

  from = pty->Mark();
  ASSERT_TRUE(pty->Resize(40, 40));
  ASSERT_TRUE(pty->WaitFor(std::string(kEllipsis), from, Patience())) << pty->Output().substr(from);
  ASSERT_TRUE(pty->WaitForPlain("  c", from, Patience())) << pty->Output().substr(from);
  // Help, label, "Latency Test", the member over three lines, "b", "c".
  std::string frame = pty->Output().substr(from);
  std::string erased;
  for (int i = 0; i < 8; ++i) erased += std::string(kUp) + std::string(kErase);
  EXPECT_TRUE(frame.starts_with(erased + std::string(kErase))) << frame;
  ExpectAllFit(pty->Output(), from, 40);

  // Wider again: the row is whole once more.
  from = pty->Mark();
  ASSERT_TRUE(pty->Resize(40, 120));
  ASSERT_TRUE(pty->WaitFor(screens::RowLine(member, false), from, Patience())) << pty->Output().substr(from);
}

// A prompt's text wider than the window shows the part around the edit
// mark, with an ellipsis where the rest is cut off.
TEST_F(LineWidth, APromptScrollsItsTextAroundTheEditMark) {
  auto gone = testsupport::StandinDaemon::Start();
  ASSERT_TRUE(gone.has_value());
  const std::string url = gone->BaseUrl() + "/" + std::string(60, 'p') + "/end";
  gone->Stop();
  ASSERT_NO_FATAL_FAILURE(StartProgramSized(40, url));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(0);  // CLI config, in the menu without a daemon
  ASSERT_TRUE(pty->WaitForPlain("Zorva API Secret", from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitForPlain("/end" + std::string(kEditMark), from, Patience())) << pty->Output().substr(from);
  std::vector<std::string> lines = DrawnLines(pty->Output(), from);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Zorva API Url: " + std::string(kEllipsis)), std::string::npos) << lines.back();
  EXPECT_TRUE(lines.back().ends_with("/end" + std::string(kEditMark))) << lines.back();

  // At the start of the text: its head, cut after.
  from = pty->Mark();
  std::string home;
  for (std::size_t i = 0; i < url.size(); ++i) home += "\x1b[D";
  pty->Send(home);
  ASSERT_TRUE(pty->WaitForPlain("Zorva API Url: " + std::string(kEditMark) + "ttp://127.0.0.1:", from, Patience()))
      << pty->Output().substr(from);
  lines = DrawnLines(pty->Output(), from);
  EXPECT_TRUE(lines.back().ends_with(kEllipsis)) << lines.back();

  // Accepted: the closing line fits as well.
  from = pty->Mark();
  pty->Send("\r");
  ASSERT_TRUE(pty->WaitForPlain("Zorva API Url: " + std::string(kEditMark), from, Patience()));
  pty->Kill(SIGKILL);
  ASSERT_TRUE(Exit().has_value());
  ExpectAllFit(pty->Output(), 0, 40);
}

// The traffic sample is rewritten over itself with a carriage return: on
// a narrow window it must stay on one line too.
TEST_F(LineWidth, TheTrafficSampleFitsItsLine) {
  ASSERT_NO_FATAL_FAILURE(StartSized(30, {}, R"({"traffic":{"lines":["{\"up\":1500,\"down\":7000000}"],"end":false}})"));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  const std::size_t from = pty->Mark();
  Pick(kTrafficRow);
  ASSERT_TRUE(pty->WaitFor("\rUpload\uff1a1.5 kB/s  Downl", from, Patience())) << pty->Output().substr(from);
  ASSERT_TRUE(pty->WaitFor(std::string(kEllipsis), from, Patience())) << pty->Output().substr(from);
  const std::string out = pty->Output();
  const std::size_t sample = out.find("\rUpload", from) + 1;
  const std::string line = out.substr(sample, out.find(kEllipsis, sample) + kEllipsis.size() - sample);
  EXPECT_EQ(Columns(line), 30u) << line;
}

}  // namespace
}  // namespace terminal
