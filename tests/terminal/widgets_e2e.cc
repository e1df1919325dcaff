// The widgets on a real pseudo-terminal, as a user meets them: tui-demo runs
// with the terminal's slave side as its standard input and output, and the
// test types into the master side and reads what is drawn.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous: the machine running the tests may be busy.
constexpr auto kPatience = 30s;

/// A descriptor owned by the test.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int* out() { return &fd_; }

 private:
  int fd_;
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

/// tui-demo running on a pseudo-terminal of its own. The test keeps the
/// slave side open too, so it can read the terminal's mode at any time,
/// during the run and after it.
class PtyRun {
 public:
  explicit PtyRun(std::vector<std::string> args) {
    winsize size{30, 100, 0, 0};
    if (openpty(master_.out(), slave_.out(), nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    tcgetattr(slave_.get(), &Original);
    args.insert(args.begin(), TUI_DEMO_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Whatever the test runner ignores or blocks, the program starts clean.
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
      close(master_.get());
      if (login_tty(slave_.get()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }

  /// Reads what the program draws until `text` shows up after `from`.
  bool WaitFor(std::string_view text, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Output.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      readSome(100);
    }
    return true;
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(write(master_.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  /// Types `keys` all at once, as a paste arrives, reading what is drawn
  /// meanwhile so that neither side waits for the other. False when the
  /// program has not taken them all in within the patience.
  bool Paste(std::string_view keys) {
    const int flags = fcntl(master_.get(), F_GETFL);
    fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!keys.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_.get(), POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (p.revents & POLLIN) readSome(0);
      if (p.revents & POLLOUT) {
        const ssize_t n = write(master_.get(), keys.data(), keys.size());
        if (n > 0) keys.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    fcntl(master_.get(), F_SETFL, flags);
    return keys.empty();
  }

  /// Waits for the program to end and gives its wait status (-1: it did not).
  int Wait() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        while (readSome(0)) {
        }
        return status;
      }
      readSome(50);
    }
    return -1;
  }

  termios Mode() const {
    termios mode{};
    tcgetattr(slave_.get(), &mode);
    return mode;
  }

  termios Original{};
  std::string Output;

 private:
  bool readSome(int wait_ms) {
    pollfd p{master_.get(), POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(master_.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    Output.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  Fd master_, slave_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

void ExpectRaw(const termios& mode) {
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(mode.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_NE(mode.c_oflag & OPOST, 0u) << "a line feed must still return to the margin";
  EXPECT_EQ(mode.c_cc[VMIN], 1);
  EXPECT_EQ(mode.c_cc[VTIME], 0);
}

// The cursor hidden for the widget is shown again after it.
void ExpectCursorBack(const std::string& output) {
  std::size_t hidden = output.rfind("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  EXPECT_NE(output.find("\x1b[?25h", hidden), std::string::npos);
}

TEST(TerminalE2E, RawWhileWaitingRestoredAfterEnter) {
  PtyRun run({"menu"});
  ASSERT_TRUE(run.WaitFor("Exit"));
  ASSERT_FALSE(SameMode(run.Mode(), run.Original));
  ExpectRaw(run.Mode());
  run.Type("j\x1b[B\x1b[A\r");
  ASSERT_TRUE(run.WaitFor("chose 1 Select Proxy"));
  int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameMode(run.Mode(), run.Original));
  ExpectCursorBack(run.Output);
}

TEST(TerminalE2E, CtrlCAndCtrlDAreKeysNotSignals) {
  struct Case {
    const char* widget;
    const char* shown;
    const char* key;
    const char* error;
  };
  for (const Case& c : {Case{"menu", "Exit", "\x03", "error: ^C"}, Case{"menu", "Exit", "\x04", "error: ^D"},
                        Case{"prompt", "Zorva API Url", "\x03", "error: ^C"},
                        Case{"secret", "Zorva API Secret", "\x04", "error: ^D"}}) {
    SCOPED_TRACE(std::string(c.widget) + " " + c.error);
    PtyRun run({c.widget});
    ASSERT_TRUE(run.WaitFor(c.shown));
    run.Type(c.key);
    ASSERT_TRUE(run.WaitFor(c.error));
    int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(SameMode(run.Mode(), run.Original));
    ExpectCursorBack(run.Output);
  }
}

TEST(TerminalE2E, FatalSignalRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    PtyRun run({"prompt"});
    ASSERT_TRUE(run.WaitFor("Zorva API Url"));
    ExpectRaw(run.Mode());
    std::size_t drawn = run.Output.size();
    ASSERT_EQ(kill(run.Pid(), sig), 0);
    int status = run.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(SameMode(run.Mode(), run.Original));
    EXPECT_NE(run.Output.find("\x1b[?25h", drawn), std::string::npos);
  }
}

TEST(TerminalE2E, SomeoneElsesSigtermHandlerStays) {
  PtyRun run({"menu", "foreign-sigterm"});
  ASSERT_TRUE(run.WaitFor("Exit"));
  ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
  ASSERT_TRUE(run.WaitFor("own handler"));
  int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A paste reaches the prompt as a burst of keys: they are applied as they
// come and drawn, and the text validated, once the terminal has passed on
// all that has come so far, not after each character, whose frames would
// take time growing with the square of the paste's length.
TEST(TerminalE2E, APasteIsDrawnOnceItHasCome) {
  struct Case {
    const char* widget;
    std::string frame;    // what every frame of the prompt line holds
    std::string initial;  // the prompt's initial text
  };
  const std::string pasted(100'000, 'x');
  for (const Case& c : {Case{"prompt", "\x1b[1mZorva API Url", "http://127.0.0.1:9090"},
                        Case{"secret", "\x1b[1mZorva API Secret", "s3cret"}}) {
    SCOPED_TRACE(c.widget);
    PtyRun run({c.widget});
    ASSERT_TRUE(run.WaitFor(c.frame));
    const std::size_t from = run.Output.size();
    ASSERT_TRUE(run.Paste(pasted + "\r"));
    ASSERT_TRUE(run.WaitFor("entered [", from));
    ASSERT_TRUE(run.WaitFor("]\r\n", from));
    EXPECT_NE(run.Output.find("entered [" + c.initial + pasted + "]\r\n", from), std::string::npos);
    // The terminal passes a paste on in pieces of a few thousand bytes.
    const std::size_t frames = Count(std::string_view(run.Output).substr(from), c.frame);
    EXPECT_LT(frames, 1'000u);
    if (c.widget == std::string_view("prompt")) {
      ASSERT_TRUE(run.WaitFor(" times\r\n", from));
      const std::size_t at = run.Output.find("validated ", from);
      ASSERT_NE(at, std::string::npos);
      // The opening frame's, each frame's since, and Enter's.
      EXPECT_LE(std::stoul(run.Output.substr(at + 10)), frames + 2);
    }
    EXPECT_EQ(run.Wait(), 0);
  }
}

std::string RunPiped(const std::string& keys, const std::string& widget) {
  std::string command = "printf '" + keys + "' | '" TUI_DEMO_PATH "' " + widget;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST(TerminalE2E, KeysFromAPipe) {
  EXPECT_NE(RunPiped("j\\r", "menu").find("chose 1 Select Proxy\n"), std::string::npos);
  EXPECT_NE(RunPiped("j", "menu").find("error: EOF\n"), std::string::npos);
  EXPECT_NE(RunPiped("/x\\r", "prompt").find("entered [http://127.0.0.1:9090/x]\n"), std::string::npos);
  // One widget after the other on the same input: none reads ahead into the next one's keys.
  std::string all = RunPiped("jjjjj\\rl\\r\\177\\177\\177\\177\\r\\033[D\\033[D\\177\\r", "all");
  std::size_t at = 0;
  for (std::string_view result : {"chose 5 Exit\n", "chose 5 node-5\n", "entered [http://127.0.0.1:]\n",
                                  "entered [s3cet]\n"}) {
    at = all.find(result, at);
    ASSERT_NE(at, std::string::npos) << result << all;
  }
}

}  // namespace
