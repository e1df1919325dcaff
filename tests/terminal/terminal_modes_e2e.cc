// The terminal's own settings around the program, read from the terminal
// while the program runs and after it ended: what a widget or a live
// screen changed is put back, whichever way the program goes.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tests/terminal/sized_screen.h"

namespace terminal {
namespace {

using screens::Patience;
using screens::Wait;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Streams that never end, and a listing whose one group's member probes
// never answer, so every live screen stays until it is interrupted.
const char kEndless[] = R"({"mode":"rule","delay":{"*":{"ms":600000,"past_timeout":true}},
  "listing":{"proxies":{"G":{"type":"Selector","all":["A","B"],"now":"A"}}},
  "traffic":{"lines":["{\"up\":1,\"down\":2}"],"repeat":1000000,"interval_ms":50},
  "logs":{"lines":["{\"type\":\"info\",\"payload\":\"p\"}"],"repeat":1000000,"interval_ms":50}})";

// Waits until the daemon has received `count` probes.
bool WaitForProbes(const testsupport::StandinDaemon& daemon, int count) {
  auto deadline = std::chrono::steady_clock::now() + Patience();
  for (;;) {
    auto seen = daemon.DelayRequests();
    if (seen && *seen >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class TerminalModes : public SizedScreenTest {
 protected:
  // The program killed by `sig` while a widget waits: the terminal is
  // cooked again and the cursor shown after it was last hidden.
  void ExpectDeathRestores(int sig) {
    const std::size_t drawn = pty->Output().rfind(kHideCursor);
    pty->Kill(sig);
    auto status = Exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
    auto mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(Cooked(*mode)) << std::hex << mode->c_lflag;
    if (drawn != std::string::npos) {
      EXPECT_NE(pty->Output().find(kShowCursor, drawn), std::string::npos) << pty->Output().substr(drawn);
    }
  }
};

// SIGINT sent from elsewhere ends the program as before, but no longer
// with the terminal raw; many times over, as a lost signal showed only now
// and then.
TEST_F(TerminalModes, AnExternalSignalInAWidgetRestoresTheTerminal) {
  struct Case {
    int sig;
    int times;
  };
  // SIGABRT as an abort, std::terminate or an exception nobody catches
  // raises it from inside.
  for (const Case& c : {Case{SIGINT, 12}, Case{SIGTERM, 2}, Case{SIGHUP, 2}, Case{SIGQUIT, 2}, Case{SIGABRT, 2}}) {
    for (int i = 0; i < c.times; ++i) {
      SCOPED_TRACE(std::string(strsignal(c.sig)) + " #" + std::to_string(i));
      pty.reset();
      daemon.reset();
      ASSERT_NO_FATAL_FAILURE(StartSized(200));
      ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
      ASSERT_NO_FATAL_FAILURE(ExpectDeathRestores(c.sig));
    }
  }
}

TEST_F(TerminalModes, AnExternalSigintInThePromptRestoresTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(StartSized(200));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kConfigRow);
  ASSERT_TRUE(pty->WaitForPlain("Zorva API Url", from, Patience()));
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitForPlain("Zorva API Url: http", from, Patience())) << pty->Output().substr(from);
  ASSERT_NO_FATAL_FAILURE(ExpectDeathRestores(SIGINT));
}

// The live screens take no keys: what is typed is not echoed into the line
// they redraw, Ctrl+C still raises SIGINT, and the mode comes back after.
TEST_F(TerminalModes, LiveScreensDoNotEchoKeys) {
  enum class Screen { Traffic, Log, Latency };
  for (Screen screen : {Screen::Traffic, Screen::Log, Screen::Latency}) {
    SCOPED_TRACE(static_cast<int>(screen));
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartSized(200, {}, kEndless));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    const std::size_t opened = pty->Mark();
    if (screen == Screen::Latency) {
      std::size_t from = 0;
      ASSERT_NO_FATAL_FAILURE(OpenLatencyTest("G", from));
      ASSERT_TRUE(pty->WaitFor("Press Ctrl + C to exit", from, Patience())) << pty->Output().substr(from);
      // Probes go out once the screen has its signal watcher.
      ASSERT_TRUE(WaitForProbes(*daemon, 2));
    } else {
      Pick(screen == Screen::Traffic ? kTrafficRow : kLogRow);
      ASSERT_TRUE(pty->WaitFor("Press Ctrl + C to exit\r\n", opened, Patience())) << pty->Output().substr(opened);
    }
    auto mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(mode->c_lflag & (ECHO | ECHONL), 0u);
    EXPECT_EQ(mode->c_lflag & (ISIG | ICANON), static_cast<tcflag_t>(ISIG | ICANON));

    pty->Send("q\x1b[A");
    pty->Send("\x03");
    // Back to the main menu, or from the latency test to the groups.
    const std::size_t back = pty->Output().find("Press Ctrl + C to exit", opened);
    ASSERT_TRUE(screen == Screen::Latency ? pty->WaitForPlain("Proxy Mode: ", back, Patience()) : WaitForMenu(back))
        << pty->Output().substr(opened);
    const std::string shown = pty->Output().substr(opened);
    EXPECT_EQ(shown.find("q^[[A"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("^C"), std::string::npos) << shown;

    pty->Send("\x03");  // the widget's own Ctrl+C: the program ends
    auto status = Exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(Cooked(*mode)) << std::hex << mode->c_lflag;
  }
}

// Keys typed while a stream is shown are not thrown away: the menu that
// follows the stream's end takes them.
TEST_F(TerminalModes, KeysTypedOnALiveScreenReachTheNextWidget) {
  ASSERT_NO_FATAL_FAILURE(StartSized(200, {}, R"({"logs":{"lines":[
    "{\"type\":\"info\",\"payload\":\"first\"}","{\"type\":\"info\",\"payload\":\"last\"}"],
    "interval_ms":1500,"end":true}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  const std::size_t opened = pty->Mark();
  Pick(kLogRow);
  ASSERT_TRUE(pty->WaitForStderr("[info] first\n", Patience())) << pty->Stderr();
  pty->Send(std::string(kExitRow, 'j') + "\r");  // down to "Exit", then Enter
  ASSERT_TRUE(pty->WaitForStderr("[info] last\n", Patience())) << pty->Stderr();
  auto status = Exit();
  ASSERT_TRUE(status.has_value()) << pty->Output().substr(opened);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << pty->Output().substr(opened);
}

// Standard output a pipe whose reader goes away, as in `zorva-cli | head
// -1`, with SIGPIPE at its default or found ignored: the next frame ends the
// program by SIGPIPE, the terminal cooked again.
TEST_F(TerminalModes, AGoneReaderOfTheOutputEndsTheProgramWithTheTerminalRestored) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    pty.reset();
    daemon.reset();
    launcher = {"/bin/sh", "-c",
                std::string("(") + (ignored ? "trap '' PIPE; " : "") + "\"$0\"; echo \"status $?\" >&2) | head -1"};
    ASSERT_NO_FATAL_FAILURE(StartSized(200));
    ASSERT_TRUE(pty->WaitForPlain("Use the arrow keys", Patience(Wait::Start))) << pty->Output();
    // A key redraws the list; once head is gone, that write finds no reader.
    const auto deadline = std::chrono::steady_clock::now() + Patience();
    while (!pty->WaitForStderr("status ", std::chrono::milliseconds(100)) &&
           std::chrono::steady_clock::now() < deadline) {
      pty->Send("j");
    }
    ASSERT_TRUE(pty->WaitForStderr("status 141\n", std::chrono::milliseconds(0))) << pty->Stderr();
    ASSERT_TRUE(Exit().has_value());
    auto mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(Cooked(*mode)) << std::hex << mode->c_lflag;
  }
}

// A terminal that takes no output (Ctrl+S, a wedged remote session): an
// ending signal still ends the program at once, the mode put back; the
// cursor's sequence that cannot be written is dropped.
TEST_F(TerminalModes, AnEndingSignalDoesNotWaitForATerminalThatTakesNoOutput) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartSized(200));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    ASSERT_TRUE(pty->HoldOutput(true));
    pty->Kill(sig);
    auto status = Exit();
    ASSERT_TRUE(pty->HoldOutput(false));
    ASSERT_TRUE(status.has_value()) << "still running, held by its terminal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
    auto mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(Cooked(*mode)) << std::hex << mode->c_lflag;
  }
}

// Killed while a live screen has echo off, by a signal the screen does not
// take for itself: the echo comes back.
TEST_F(TerminalModes, DeathOnALiveScreenRestoresEcho) {
  for (int sig : {SIGHUP, SIGQUIT, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(
        StartSized(200, {}, R"({"traffic":{"lines":["{\"up\":1,\"down\":2}"],"end":false}})"));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    const std::size_t opened = pty->Mark();
    Pick(kTrafficRow);
    ASSERT_TRUE(pty->WaitFor("2 B/s", opened, Patience())) << pty->Output().substr(opened);
    auto mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(mode->c_lflag & ECHO, 0u);
    pty->Kill(sig);
    auto status = Exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig);
    mode = pty->Mode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(Cooked(*mode)) << std::hex << mode->c_lflag;
  }
}

}  // namespace
}  // namespace terminal
