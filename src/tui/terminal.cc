#include "tui/terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <unistd.h>

#include "tui/style.h"
#include "util/diag.h"

namespace tui {
namespace {

// What the fatal-signal handler needs to put the terminal right. Written
// on the widget's flow before the flags that publish it.
termios g_saved_mode;
int g_saved_fd = -1;
std::atomic<bool> g_raw_active{false};
std::atomic<bool> g_cursor_hidden{false};

void RestoreAndDie(int sig) {
  if (g_raw_active.load()) {
    tcsetattr(g_saved_fd, TCSANOW, &g_saved_mode);
  }
  if (g_cursor_hidden.load()) {
    [[maybe_unused]] ssize_t n = write(1, kShowCursor.data(), kShowCursor.size());
  }
  // The handler was installed with SA_RESETHAND, so the disposition is the
  // default again; the signal stays blocked until this handler returns, and
  // then ends the process as if no handler had been there.
  std::signal(sig, SIG_DFL);
  raise(sig);
}

// Installed once and left in place. A signal that already has a handler
// (someone else's) or is ignored (nohup) is left alone; whoever replaces
// ours later is expected to put it back when done.
void GuardSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction guard {};
      guard.sa_handler = RestoreAndDie;
      sigemptyset(&guard.sa_mask);
      guard.sa_flags = SA_RESETHAND | SA_RESTART;
      sigaction(sig, &guard, nullptr);
    }
  });
}

util::Status SetMode(int fd, const termios& mode) {
  while (tcsetattr(fd, TCSANOW, &mode) != 0) {
    if (errno != EINTR) {
      return util::Fail(std::string("set terminal mode: ") + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace

util::Result<std::uint8_t> FdByteSource::Next() {
  for (;;) {
    std::uint8_t byte = 0;
    ssize_t n = read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return util::Fail("EOF");
    if (errno != EINTR) {
      return util::Fail(std::string("read standard input: ") + std::strerror(errno));
    }
  }
}

bool FdByteSource::Ready(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int n = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read report what is wrong
  }
}

util::Status RawMode::Enter(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) {
    return {};
  }
  termios raw = saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  g_saved_mode = saved_;
  g_saved_fd = fd;
  g_raw_active.store(true);
  if (auto set = SetMode(fd, raw); !set) {
    g_raw_active.store(false);
    return set;
  }
  fd_ = fd;
  return {};
}

RawMode::~RawMode() {
  if (fd_ < 0) return;
  g_raw_active.store(false);
  // Nothing to report to at this point; a terminal that refuses its old
  // mode refuses everything else as well.
  [[maybe_unused]] auto restored = SetMode(fd_, saved_);
}

Terminal::Terminal() : frames_([](std::string_view frame) { util::WriteOut(frame); }) {}

Terminal::~Terminal() { g_cursor_hidden.store(false); }

util::Result<std::unique_ptr<Terminal>> Terminal::Open() {
  GuardSignals();
  std::unique_ptr<Terminal> terminal(new Terminal());
  if (auto raw = terminal->raw_.Enter(0); !raw) {
    return std::unexpected(raw.error());
  }
  g_cursor_hidden.store(true);
  return terminal;
}

}  // namespace tui
