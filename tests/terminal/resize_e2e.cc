// Resizes of the window through the real program: a resize that changes
// nothing in what is drawn draws nothing, a storm of them leaves no stale
// line behind, and the lines drawn in place (the rate line, the latency
// test's progress) erase what a re-wrapped old one left.

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/ansi.h"
#include "tests/terminal/sized_screen.h"
#include "tui/width.h"

namespace terminal {
namespace {

using screens::Patience;
using screens::Wait;

constexpr std::string_view kEraseUp = "\x1b[1A\x1b[2K\r";  // Replace: up, then erase
constexpr std::string_view kErase = "\x1b[2K\r";
constexpr std::string_view kPromptLabel = "\x1b[1mZorva API Url";
constexpr std::string_view kCtrlE = "\x05";  // End: the edit mark is there already; draws again

// Longer than the program waits for a window to hold still.
void LetItSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

std::size_t Count(std::string_view out, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = out.find(what); at != std::string_view::npos; at = out.find(what, at + 1)) ++n;
  return n;
}

/// A frame that replaced the block: how many lines it erased first, and
/// the plain text of the first line it drew.
struct Replaced {
  std::size_t erased = 0;
  std::string line;
};

std::vector<Replaced> ReplacedFrames(const std::string& out, std::size_t from) {
  std::vector<Replaced> frames;
  for (std::size_t at = out.find(kEraseUp, from); at != std::string::npos; at = out.find(kEraseUp, at)) {
    Replaced frame;
    while (out.compare(at, kEraseUp.size(), kEraseUp) == 0) {
      ++frame.erased;
      at += kEraseUp.size();
    }
    if (out.compare(at, kErase.size(), kErase) != 0) continue;
    at += kErase.size();
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    frame.line = testsupport::StripAnsi(std::string_view(out).substr(at, end - at));
    if (frame.line.ends_with('\r')) frame.line.pop_back();
    frames.push_back(std::move(frame));
  }
  return frames;
}

using Resize = SizedScreenTest;

// The URL prompt of the settings screen, its text wider than `cols`;
// the program runs without a daemon, so its menu is "CLI config", "Exit".
class ResizePrompt : public SizedScreenTest {
 protected:
  void OpenPrompt(int cols) {
    auto gone = testsupport::StandinDaemon::Start();
    ASSERT_TRUE(gone.has_value());
    const std::string url = gone->BaseUrl() + "/" + std::string(80, 'p') + "/end";
    gone->Stop();
    ASSERT_NO_FATAL_FAILURE(StartProgramSized(cols, url));
    ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
    std::size_t from = pty->Mark();
    Pick(0);
    ASSERT_TRUE(pty->WaitForPlain("Zorva API Secret", from, Patience())) << pty->Output().substr(from);
    from = pty->Mark();
    Pick(0);
    ASSERT_TRUE(pty->WaitForPlain("/end\u2588", from, Patience())) << pty->Output().substr(from);
  }

  // Sends End and waits for the frame it draws.
  void DrawAgain() {
    const std::size_t from = pty->Mark();
    pty->Send(kCtrlE);
    ASSERT_TRUE(pty->WaitFor(kPromptLabel, from, Patience())) << pty->Output().substr(from);
    ASSERT_TRUE(pty->WaitFor("\u2588", from, Patience())) << pty->Output().substr(from);
  }

  void Storm(const std::vector<int>& widths) {
    for (int i = 0; i < 5; ++i) {
      for (int cols : widths) ASSERT_TRUE(pty->Resize(40, cols));
    }
  }
};

TEST_F(Resize, AResizeThatChangesNothingDrawsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSized(100));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  const std::size_t from = pty->Mark();
  // Narrower, still wide enough for every line; then only taller.
  ASSERT_TRUE(pty->Resize(40, 90));
  LetItSettle();
  ASSERT_TRUE(pty->Resize(30, 90));
  LetItSettle();
  pty->Send("j");
  ASSERT_TRUE(pty->WaitForPlain("\u25b8 Select Proxy", from, Patience())) << pty->Output().substr(from);
  // The one frame is the move's.
  EXPECT_EQ(Count(pty->Output().substr(from), "Use the arrow keys"), 1u) << pty->Output().substr(from);
  EXPECT_TRUE(ReplacedFrames(pty->Output(), from).empty());
}

TEST_F(ResizePrompt, AStormEndingAtTheWidthItStartedFromDrawsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(60));
  const std::size_t from = pty->Mark();
  ASSERT_NO_FATAL_FAILURE(Storm({20, 100, 33, 75, 25, 120, 60}));
  LetItSettle();
  ASSERT_NO_FATAL_FAILURE(DrawAgain());
  const std::vector<Replaced> frames = ReplacedFrames(pty->Output(), from);
  ASSERT_EQ(frames.size(), 1u) << pty->Output().substr(from);
  EXPECT_EQ(frames[0].erased, 1u);
}

// Every line the old prompt line takes at the final width is erased, and
// the new one fits it.
TEST_F(ResizePrompt, AStormLeavesNoStalePromptLine) {
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(60));
  const std::size_t from = pty->Mark();
  ASSERT_NO_FATAL_FAILURE(Storm({20, 100, 33, 75, 120, 40, 25}));
  ASSERT_TRUE(pty->WaitFor(kPromptLabel, from, Patience())) << pty->Output().substr(from);
  LetItSettle();
  ASSERT_NO_FATAL_FAILURE(DrawAgain());
  const std::vector<Replaced> frames = ReplacedFrames(pty->Output(), from);
  ASSERT_GE(frames.size(), 2u) << pty->Output().substr(from);
  // The last resize's frame, over the line before it (at first the one
  // drawn 60 columns wide); then End's, over one line.
  const Replaced& resized = frames[frames.size() - 2];
  const std::size_t before = frames.size() > 2 ? tui::TextWidth(frames[frames.size() - 3].line) : 60;
  EXPECT_EQ(resized.erased, (before + 24) / 25) << pty->Output().substr(from);
  EXPECT_LE(tui::TextWidth(resized.line), 25u) << resized.line;
  EXPECT_TRUE(resized.line.ends_with("/end\u2588")) << resized.line;
  EXPECT_EQ(frames.back().erased, 1u);
  EXPECT_EQ(frames.back().line, resized.line);
  // A storm draws the prompt once after it, not once per resize.
  EXPECT_LE(frames.size(), 3u) << pty->Output().substr(from);
  pty->Kill(SIGKILL);
}

TEST_F(Resize, TheRateLineErasesWhatTheOldOneLeftOnceAfterEachChange) {
  ASSERT_NO_FATAL_FAILURE(StartSized(80, {}, R"({"traffic":{"lines":["{\"up\":1500,\"down\":7000000}"],
    "interval_ms":30,"repeat":100000,"end":false}})"));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  Pick(kTrafficRow);
  const std::string whole = "\rUpload\uff1a1.5 kB/s  Download\uff1a7.0 MB/s           ";  // 45 columns
  const std::string cut = "\rUpload\uff1a1.5 kB/s  Download\uff1a7\u2026";                 // 30
  const std::size_t start = pty->Mark();
  ASSERT_TRUE(pty->WaitFor(whole + whole, start, Patience())) << pty->Output().substr(start);
  const std::size_t first = pty->Output().find(whole, start);

  // Narrower: the old sample wrapped over two lines, both erased once.
  std::size_t from = pty->Mark();
  ASSERT_TRUE(pty->Resize(40, 30));
  const std::string wrapped = std::string(kErase) + std::string(kEraseUp);
  const std::string narrowed = wrapped + cut;
  ASSERT_TRUE(pty->WaitFor(narrowed + cut + cut, from, Patience())) << pty->Output().substr(from);
  // Wider again: the one line of the cut sample erased, then whole samples.
  from = pty->Mark();
  ASSERT_TRUE(pty->Resize(40, 120));
  const std::string widened = std::string(kErase) + whole;
  ASSERT_TRUE(pty->WaitFor(widened + whole + whole, from, Patience())) << pty->Output().substr(from);
  // Only taller: nothing but samples.
  from = pty->Mark();
  ASSERT_TRUE(pty->Resize(30, 120));
  ASSERT_TRUE(pty->WaitFor(whole + whole + whole, from, Patience()));
  pty->Kill(SIGKILL);

  // Every other sample is the bytes it always was.
  std::string rest = pty->Output().substr(first);
  rest.resize(rest.rfind('\r'));
  EXPECT_EQ(Count(rest, narrowed), 1u);
  EXPECT_EQ(Count(rest, widened), 1u);
  EXPECT_EQ(Count(rest, kErase), 3u);
  std::size_t samples = 0;
  for (std::size_t at = 0; at < rest.size(); ++samples) {
    for (std::string_view lead : {std::string_view(wrapped), kErase}) {
      if (rest.compare(at, lead.size(), lead) == 0) at += lead.size();
    }
    const bool is_whole = rest.compare(at, whole.size(), whole) == 0;
    ASSERT_TRUE(is_whole || rest.compare(at, cut.size(), cut) == 0) << rest.substr(at, 80);
    at += is_whole ? whole.size() : cut.size();
  }
  EXPECT_GT(samples, 8u);
}

// A terminal that re-wraps on a resize spreads the wider frame of the
// latency test's progress over two lines: the next frame, and the end of
// the test, erase both, so no old frame stays above the next list.
TEST_F(Resize, TheProgressLineErasesWhatANarrowedTerminalWrapped) {
  ASSERT_NO_FATAL_FAILURE(StartSized(80, {}, R"({"mode":"global",
    "delay":{"F":{"ms":10},"*":{"ms":600000}},
    "listing":{"proxies":{"GLOBAL":{"type":"Selector","all":["F","S1","S2"],"now":"F"}}}})"));
  ASSERT_TRUE(pty->WaitForPlain("Exit", 0, Patience(Wait::Start))) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitForPlain("Select Global Proxy: ", from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(0);
  const std::string prompt = "Press Ctrl + C to exit";
  // About 45 columns: the prompt, the count, the bar and the seconds.
  ASSERT_TRUE(pty->WaitFor("\r" + prompt + "  1/3 \u2595", from, Patience())) << pty->Output().substr(from);

  // 30 columns: the wide frame now takes two lines; the next frame, the
  // count alone, first erases them.
  from = pty->Mark();
  ASSERT_TRUE(pty->Resize(40, 30));
  const std::string wrapped = std::string(kErase) + std::string(kEraseUp);
  ASSERT_TRUE(pty->WaitFor(wrapped + "\r" + prompt + "  1/3", from, Patience())) << pty->Output().substr(from);

  // 20 columns: no room for any progress, so nothing is drawn until the
  // test ends; the 29 columns of the last frame take two lines again.
  from = pty->Mark();
  ASSERT_TRUE(pty->Resize(40, 20));
  LetItSettle();
  pty->Send("\x03");
  ASSERT_TRUE(pty->WaitForPlain("Latency Test", from, Patience())) << pty->Output().substr(from);
  const std::string ended = pty->Output().substr(from);
  EXPECT_NE(ended.find(wrapped + "\r\x1b[K" + prompt), std::string::npos) << ended;
  EXPECT_EQ(ended.find("1/3"), std::string::npos) << ended;
}

}  // namespace
}  // namespace terminal
