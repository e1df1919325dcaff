// The program stopped and continued under a shell's job control, and its
// terminal closed while it ignores SIGHUP: the terminal is the shell's
// while the program is stopped and the widget's again after, and a closed
// terminal ends the program as the end of its input does.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/settings.h"
#include "tests/terminal/sized_screen.h"
#include "util/unique_handle.h"

namespace terminal {
namespace {

using screens::Patience;
using screens::Wait;

constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kCursorUp = "\x1b[1A";

// Waits until the terminal's mode satisfies `want`.
bool WaitForMode(const testsupport::PtySession& pty, const std::function<bool(const termios&)>& want) {
  const auto deadline = std::chrono::steady_clock::now() + Patience();
  for (;;) {
    auto mode = pty.Mode();
    if (mode && want(*mode)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool Raw(const termios& mode) { return (mode.c_lflag & (ECHO | ICANON | ISIG)) == 0; }
bool Quiet(const termios& mode) {
  return (mode.c_lflag & ECHO) == 0 && (mode.c_lflag & (ICANON | ISIG)) == (ICANON | ISIG);
}

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Suspend : public SizedScreenTest {
 protected:
  void SetUp() override { launcher = {JOB_SHELL_PATH}; }

  // The program's process id, as the shell told it.
  pid_t Job() {
    EXPECT_TRUE(pty->WaitForRegex("job [0-9]+\r\n", Patience())) << pty->Output();
    return static_cast<pid_t>(std::stol(pty->Output().substr(pty->Output().find("job ") + 4)));
  }

  // Stops the job as `kill -TSTP` does, checks the terminal is the shell's
  // as it was before the program changed it, then continues it with "fg".
  // Where the output after "fg" starts.
  std::size_t StopAndContinue(pid_t job) {
    const std::size_t before = pty->Mark();
    kill(job, SIGTSTP);
    EXPECT_TRUE(pty->WaitFor("Stopped\r\n", before, Patience())) << pty->Output().substr(before);
    auto mode = pty->Mode();
    EXPECT_TRUE(mode && Cooked(*mode)) << (mode ? mode->c_lflag : 0);
    pty->Send("fg\r");
    EXPECT_TRUE(pty->WaitFor("fg\r\n", before, Patience())) << pty->Output().substr(before);
    // The program may draw in the same read that brought the shell's echo.
    const std::size_t echoed = pty->Output().find("fg\r\n", before);
    return echoed == std::string::npos ? pty->Mark() : echoed + 4;
  }
};

TEST_F(Suspend, AListStoppedAndContinuedIsDrawnAfreshBelowTheShell) {
  ASSERT_NO_FATAL_FAILURE(StartSized(200));
  const pid_t job = Job();
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(WaitForMode(*pty, Raw));

  // Ctrl+Z typed in the list is a key like any other without a use.
  std::size_t from = pty->Mark();
  pty->Send("\x1a");
  pty->Send("j");
  ASSERT_TRUE(pty->WaitForPlain("\u25b8 Select Proxy", from, Patience())) << pty->Output().substr(from);
  EXPECT_EQ(pty->Output().find("Stopped", from), std::string::npos);

  const std::size_t shown = pty->Output().rfind("Stopped") == std::string::npos ? pty->Mark() : 0;
  const std::size_t resumed = StopAndContinue(job);
  EXPECT_NE(pty->Output().find(kShowCursor, shown), std::string::npos);
  ASSERT_TRUE(WaitForMode(*pty, Raw));
  ASSERT_TRUE(WaitForMenu(resumed)) << pty->Output().substr(resumed);
  // Once, from the line the cursor is on, the highlight where it was.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string after = pty->Output().substr(resumed);
  EXPECT_EQ(Count(after, "Function Select"), 1u) << after;
  EXPECT_EQ(after.find(kCursorUp), std::string::npos) << after;
  EXPECT_NE(after.find(screens::RowLine("Select Proxy", true)), std::string::npos) << after;

  // The keys work again: down to "Exit" and Enter.
  pty->Send(std::string(kExitRow - 1, 'j') + "\r");
  auto status = Exit();
  ASSERT_TRUE(status.has_value()) << pty->Output().substr(resumed);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Continued without the stop this program's handler sees: a stray
// `kill -CONT` (or a supervisor's) draws nothing, the list still standing
// where it was; a SIGSTOP after which the shell set its own mode draws the
// list afresh once, as after Ctrl+Z.
TEST_F(Suspend, AContinueDrawsOnlyAfterAStop) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "SIGSTOP, the shell's mode, fg" : "SIGCONT alone");
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartSized(200));
    const pid_t job = Job();
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    ASSERT_TRUE(WaitForMode(*pty, Raw));
    auto raw = pty->Mode();
    ASSERT_TRUE(raw.has_value());
    std::size_t from = pty->Mark();
    if (stopped) {
      kill(job, SIGSTOP);
      ASSERT_TRUE(pty->WaitFor("Stopped\r\n", from, Patience())) << pty->Output().substr(from);
      termios shells = *raw;
      shells.c_lflag |= ECHO | ICANON | ISIG;
      shells.c_iflag |= ICRNL;
      ASSERT_TRUE(pty->SetMode(shells));
      pty->Send("fg\r");
      ASSERT_TRUE(pty->WaitFor("fg\r\n", from, Patience())) << pty->Output().substr(from);
      from = pty->Output().find("fg\r\n", from) + 4;
      ASSERT_TRUE(WaitForMode(*pty, Raw));
      ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
    } else {
      kill(job, SIGCONT);
    }
    // What comes in the next moment, read as it comes.
    (void)pty->WaitFor("\x07never written", from, std::chrono::milliseconds(300));
    const std::string after = pty->Output().substr(from);
    EXPECT_EQ(Count(after, "Function Select"), stopped ? 1u : 0u) << after;

    // The list still takes its keys: down one row and back show the
    // highlight moving in place.
    from = pty->Mark();
    pty->Send("j");
    ASSERT_TRUE(pty->WaitForPlain("\u25b8 Select Proxy", from, Patience())) << pty->Output().substr(from);
    pty->Send(std::string(kExitRow - 1, 'j') + "\r");
    auto status = Exit();
    ASSERT_TRUE(status.has_value()) << pty->Output().substr(from);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

TEST_F(Suspend, TheTrafficScreenTakesItsQuietInputAgain) {
  ASSERT_NO_FATAL_FAILURE(StartSized(200, {}, R"({"traffic":{"lines":["{\"up\":1,\"down\":2}"],
    "repeat":1000000,"interval_ms":50}})"));
  const pid_t job = Job();
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  const std::size_t opened = pty->Mark();
  Pick(kTrafficRow);
  ASSERT_TRUE(pty->WaitFor("2 B/s", opened, Patience())) << pty->Output().substr(opened);
  ASSERT_TRUE(WaitForMode(*pty, Quiet));

  const std::size_t resumed = StopAndContinue(job);
  ASSERT_TRUE(WaitForMode(*pty, Quiet));
  ASSERT_TRUE(pty->WaitFor("2 B/s", resumed, Patience())) << pty->Output().substr(resumed);
  pty->Send("q");
  pty->Send("\x03");
  ASSERT_TRUE(WaitForMenu(resumed)) << pty->Output().substr(resumed);
  EXPECT_EQ(pty->Output().find("q", resumed), std::string::npos) << pty->Output().substr(resumed);
}

// A loopback port that takes connections and never answers.
class SilentPort {
 public:
  SilentPort() {
    fd_ = util::UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    bind(fd_.get(), reinterpret_cast<sockaddr*>(&at), size);
    listen(fd_.get(), 8);
    getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits for a connection and holds it open.
  bool Accept() {
    pollfd p{fd_.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(Patience().count())) != 1) return false;
    peer_ = util::UniqueFd(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return peer_.valid();
  }

 private:
  util::UniqueFd fd_;
  util::UniqueFd peer_;
  int port_ = 0;
};

class HangUp : public SizedScreenTest {
 protected:
  // As started from a shell after `trap '' HUP`.
  void SetUp() override { launcher = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\""}; }

  // Closes the terminal: the program ends with status 1, the settings as
  // they were.
  void ExpectHangUpEnds(const std::string& url) {
    pty->HangUp();
    auto status = Exit();
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    auto settings = testsupport::ReadSettings(home.path());
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->url, url);
  }
};

TEST_F(HangUp, TheLiveScreensEndWithTheirTerminal) {
  constexpr char kEndless[] = R"({
    "traffic":{"lines":["{\"up\":1,\"down\":2}"],"repeat":1000000,"interval_ms":50},
    "logs":{"lines":["{\"type\":\"info\",\"payload\":\"p\"}"],"repeat":1000000,"interval_ms":50}})";
  for (int row : {kLogRow, kTrafficRow}) {
    SCOPED_TRACE(row);
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartSized(200, {}, kEndless));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    const std::size_t opened = pty->Mark();
    Pick(row);
    ASSERT_TRUE(pty->WaitFor("Press Ctrl + C to exit\r\n", opened, Patience()));
    if (row == kLogRow) {
      ASSERT_TRUE(pty->WaitForStderr("[info] p\n", Patience())) << pty->Stderr();
    } else {
      ASSERT_TRUE(pty->WaitFor("2 B/s", opened, Patience())) << pty->Output().substr(opened);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectHangUpEnds(daemon->BaseUrl()));
    EXPECT_TRUE(screens::EndsWithDiagnostic(pty->Stderr(), "EOF")) << pty->Stderr().substr(pty->Stderr().size() > 200 ? pty->Stderr().size() - 200 : 0);
  }
}

TEST_F(HangUp, AMenuWaitingForTheDaemonEndsWithItsTerminal) {
  SilentPort silent;
  ASSERT_NO_FATAL_FAILURE(StartProgramSized(200, silent.BaseUrl()));
  ASSERT_TRUE(silent.Accept());
  ASSERT_NO_FATAL_FAILURE(ExpectHangUpEnds(silent.BaseUrl()));
  EXPECT_TRUE(screens::EndsWithDiagnostic(pty->Stderr(), "EOF")) << pty->Stderr();
}

}  // namespace
}  // namespace terminal
