#include "tui/progress_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "util/unique_handle.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Long enough for a slow machine, or emulation, to draw what is awaited.
constexpr milliseconds kPatience(20'000);
// Three frames' time: a frame that has not come by then is not coming.
constexpr milliseconds kQuiet(300);
// Bytes written before End returned arrive within this; after it returns,
// nothing is written.
constexpr milliseconds kArrived(50);
// Longer than any test: the wait ends before its first frame.
constexpr milliseconds kNever(3'600'000);

// Where the drawer writes, and what the test reads back: the terminal side
// of a raw pseudo-terminal of a given width, or a pipe.
class Line {
 public:
  static std::optional<Line> Terminal(unsigned short columns) {
    Line line;
    line.reader_.Reset(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!line.reader_ || ::grantpt(line.reader_.get()) != 0 || ::unlockpt(line.reader_.get()) != 0) return {};
    char name[128];
    if (::ptsname_r(line.reader_.get(), name, sizeof name) != 0) return {};
    line.writer_.Reset(::open(name, O_RDWR | O_NOCTTY));
    termios raw{};
    if (!line.writer_ || ::tcgetattr(line.writer_.get(), &raw) != 0) return {};
    ::cfmakeraw(&raw);
    const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    if (::tcsetattr(line.writer_.get(), TCSANOW, &raw) != 0 || ::ioctl(line.writer_.get(), TIOCSWINSZ, &size) != 0) {
      return {};
    }
    return line;
  }

  static std::optional<Line> Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    Line line;
    line.reader_.Reset(ends[0]);
    line.writer_.Reset(ends[1]);
    return line;
  }

  int Fd() const { return writer_.get(); }

  // What has come so far, after waiting up to `patience` for `until` to
  // hold of it.
  template <class Until>
  const std::string& Read(milliseconds patience, Until until) {
    const auto deadline = Clock::now() + patience;
    while (!until(got_)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd ready{.fd = reader_.get(), .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(reader_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      got_.append(buffer, static_cast<std::size_t>(n));
    }
    return got_;
  }

  // What has come once `quiet` has passed with nothing more (or, when it
  // never stops coming, once the patience is out).
  const std::string& Settled(milliseconds quiet) {
    const auto deadline = Clock::now() + kPatience;
    for (std::size_t before = std::string::npos; before != got_.size() && Clock::now() < deadline;) {
      before = got_.size();
      Read(quiet, [before](const std::string& got) { return got.size() > before; });
    }
    return got_;
  }

 private:
  Line() = default;
  util::UniqueFd reader_, writer_;
  std::string got_;
};

// The seconds, in tenths, of each progress frame in `output`; `frame` is
// the pattern of one, its last two groups the seconds and their tenth.
std::vector<int> frameTenths(const std::string& output, const std::regex& frame) {
  std::vector<int> tenths;
  for (std::sregex_iterator it(output.begin(), output.end(), frame), end; it != end; ++it) {
    const std::size_t last = it->size() - 1;
    tenths.push_back(std::stoi((*it)[last - 1]) * 10 + std::stoi((*it)[last]));
  }
  return tenths;
}

// The bar of one done task in three; the done cells green unless NO_COLOR.
const std::string kThirdBar = "▕(?:\x1b\\[32m)?███(?:\x1b\\[0m)?(?:░){7}▏";
const std::string kSeconds = "([0-9]+)\\.([0-9])s";
const std::string kEraseRight = "\x1b\\[K";

TEST(ProgressLine, DrawsAfterItsPromptAndPutsTheLineBack) {
  struct Case {
    const char* what;
    bool terminal;
    unsigned short columns;
    tui::ProgressPlace place;
    std::size_t total, done;
    std::string frame;  // the pattern of every frame; none is drawn when empty
    std::string end;    // the bytes after the last frame
  };
  // Time enough for the tasks the case counts as done before it to be counted.
  const milliseconds soon(200);
  for (const Case& c : {
           Case{"after a prompt, two columns on", true, 80, {.Prompt = "Wait", .FirstFrame = soon}, 3, 1,
                "\rWait  1/3 " + kThirdBar + " " + kSeconds + kEraseRight, "\r\x1b[KWait"},
           Case{"with no prompt, from the start of the line", true, 80,
                {.Prompt = {}, .FirstFrame = soon, .ClearAlways = true}, 3, 1,
                "\r1/3 " + kThirdBar + " " + kSeconds + kEraseRight, "\r\x1b[K"},
           // "Wait" and the gap take 6 of 20 columns and the last one stays
           // free: 13 are left, one short of the shortest bar.
           Case{"cut to the terminal: no room for the bar", true, 20, {.Prompt = "Wait", .FirstFrame = soon}, 3, 1,
                "\rWait  1/3 " + kSeconds + kEraseRight, "\r\x1b[KWait"},
           Case{"a wide prompt counts its columns, not its bytes", true, 15,
                {.Prompt = "待つ", .FirstFrame = soon}, 3, 1, "\r待つ  1/3 " + kSeconds + kEraseRight,
                "\r\x1b[K待つ"},
           Case{"no room at all: nothing drawn, nothing erased", true, 7, {.Prompt = "Wait", .FirstFrame = {}}, 3,
                1, "", ""},
           Case{"every task done: nothing left to show", true, 80, {.Prompt = "Wait", .FirstFrame = soon}, 2, 2, "",
                ""},
           Case{"a quick wait writes nothing", true, 80, {.Prompt = "Wait", .FirstFrame = kNever}, 3, 1, "", ""},
           Case{"a quick wait that clears always clears only", true, 80,
                {.Prompt = {}, .FirstFrame = kNever, .ClearAlways = true}, 3, 1, "", "\r\x1b[K"},
           Case{"no tasks, clearing always", true, 80, {.Prompt = {}, .FirstFrame = {}, .ClearAlways = true}, 0, 0,
                "", "\r\x1b[K"},
           Case{"no terminal: nothing at all", false, 0, {.Prompt = {}, .FirstFrame = {}, .ClearAlways = true}, 3, 1,
                "", ""},
       }) {
    SCOPED_TRACE(c.what);
    std::optional<Line> line = c.terminal ? Line::Terminal(c.columns) : Line::Pipe();
    ASSERT_TRUE(line.has_value());
    tui::ProgressPlace place = c.place;
    place.Fd = line->Fd();
    const std::regex frame(c.frame);
    std::optional<tui::ProgressLine> progress(std::in_place, place, c.total);
    for (std::size_t i = 0; i < c.done; ++i) progress->Done();
    if (!c.frame.empty()) {
      // Two frames at least: the second shows the first is rewritten in place.
      line->Read(kPatience, [&](const std::string& got) { return frameTenths(got, frame).size() >= 2; });
    } else {
      line->Settled(kQuiet);
    }
    progress->End();
    line->Read(kPatience, [&](const std::string& got) { return got.ends_with(c.end); });
    progress.reset();
    // Nothing after End, the end included: the destructor writes no more.
    const std::string output = line->Settled(kArrived);

    ASSERT_TRUE(output.ends_with(c.end)) << output;
    const std::string frames = output.substr(0, output.size() - c.end.size());
    EXPECT_TRUE(std::regex_match(frames, std::regex("(?:" + c.frame + ")*"))) << output;
    if (c.frame.empty()) continue;
    const std::vector<int> tenths = frameTenths(output, frame);
    ASSERT_GE(tenths.size(), 2u) << output;
    EXPECT_GE(tenths.front(), 2) << "not before the first frame's time";
    for (std::size_t i = 1; i < tenths.size(); ++i) {
      EXPECT_GT(tenths[i], tenths[i - 1]) << "at most ten frames a second";
    }
  }
}

// The count follows the tasks as they finish, from any thread; End from
// two threads at once erases once.
TEST(ProgressLine, FollowsTheCountAndEndsOnce) {
  std::optional<Line> line = Line::Terminal(80);
  ASSERT_TRUE(line.has_value());
  tui::ProgressLine progress({.Fd = line->Fd(), .Prompt = "Wait", .FirstFrame = milliseconds(0)}, 4);
  line->Read(kPatience, [](const std::string& got) { return got.find("Wait  0/4 ") != std::string::npos; });
  std::thread([&progress] { progress.Done(); }).join();
  std::thread([&progress] { progress.Done(); }).join();
  const std::string& counted =
      line->Read(kPatience, [](const std::string& got) { return got.find("Wait  2/4 ") != std::string::npos; });
  EXPECT_NE(counted.find("Wait  2/4 "), std::string::npos) << counted;

  std::thread other([&progress] { progress.End(); });
  progress.End();
  other.join();
  const std::string output = line->Settled(kArrived);
  EXPECT_TRUE(output.ends_with("\x1b[K\r\x1b[KWait")) << output;
  EXPECT_EQ(output.find("\r\x1b[KWait"), output.rfind("\r\x1b[KWait")) << output;
}

// While it lives, every new thread asks for a stack no address space has
// room for, and fails to start.
class NoThreadToSpare {
 public:
  NoThreadToSpare() {
    started_ = ::pthread_getattr_default_np(&saved_) == 0;
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    // Nearly all the address space there is, 32-bit or 64-bit; half of it
    // is still to be had under emulation.
    const std::size_t all = std::numeric_limits<std::size_t>::max() & ~std::size_t{0xfffff};
    started_ = started_ && ::pthread_attr_setstacksize(&huge, all) == 0 && ::pthread_setattr_default_np(&huge) == 0;
    ::pthread_attr_destroy(&huge);
  }
  ~NoThreadToSpare() {
    ::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }
  bool Started() const { return started_; }

 private:
  pthread_attr_t saved_;
  bool started_ = false;
};

// Without a thread for it the wait goes on with no progress, and a line
// that clears always is still cleared.
TEST(ProgressLine, NoThreadToSpareDrawsNothing) {
  std::optional<Line> line = Line::Terminal(80);
  ASSERT_TRUE(line.has_value());
  {
    NoThreadToSpare none;
    ASSERT_TRUE(none.Started());
    tui::ProgressLine progress({.Fd = line->Fd(), .Prompt = {}, .FirstFrame = {}, .ClearAlways = true}, 3);
    EXPECT_EQ(line->Settled(kQuiet), "");
    progress.End();
  }
  EXPECT_EQ(line->Settled(kArrived), "\r\x1b[K");
}

}  // namespace
