#include "tui/terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tui/style.h"
#include "tui/width.h"
#include "util/diag.h"

namespace tui {
namespace {

// What the fatal-signal handler needs to put the terminal right. Written
// on the interactive flow before the flag that publishes it; only one
// scope (a widget's raw mode, or a screen's quiet input) changes the mode
// at a time.
termios g_saved_mode;
int g_saved_fd = -1;
std::atomic<bool> g_mode_changed{false};
std::atomic<bool> g_cursor_hidden{false};

void RestoreAndDie(int sig) {
  if (g_mode_changed.load()) {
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
// (someone else's) or is ignored (nohup, or SIGINT of a background job
// started by a shell) is left alone; whoever replaces ours later, such as
// the screens' signal hub, is expected to put it back when done.
//
// The signals are also unblocked on this, the interactive, thread: a mask
// inherited from whoever started the program would otherwise keep them
// pending for good, and every thread started later inherits this one's.
void GuardSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&fatal, sig);
    pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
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

// SIGWINCH wakes a widget waiting for a key through this pipe: the signal
// may be handled on any thread, and only a descriptor reaches the one
// that waits. Both ends are non-blocking; made once, never closed.
int g_resize_read = -1;
int g_resize_write = -1;

extern "C" void OnResize(int) {
  const int saved = errno;
  const char byte = 0;
  // A full pipe already holds a wake-up; the waiter drains them all.
  [[maybe_unused]] ssize_t n = write(g_resize_write, &byte, 1);
  errno = saved;
}

// Installed once, unless someone else handles the signal already.
void WatchResizes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGWINCH, nullptr, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_resize_read = fds[0];
    g_resize_write = fds[1];
    struct sigaction on_resize {};
    on_resize.sa_handler = OnResize;
    sigemptyset(&on_resize.sa_mask);
    on_resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &on_resize, nullptr);
  });
}

// Empties the resize pipe; true when a resize had been signalled.
bool TakeResizes() {
  if (g_resize_read < 0) return false;
  bool any = false;
  char buf[64];
  while (read(g_resize_read, buf, sizeof buf) > 0) any = true;
  return any;
}

util::Status SetMode(int fd, const termios& mode) {
  while (tcsetattr(fd, TCSANOW, &mode) != 0) {
    if (errno != EINTR) {
      return util::Fail(std::string("set terminal mode: ") + std::strerror(errno));
    }
  }
  return {};
}

// Switches `fd` to `changed`, first telling the signal handler what to put
// back. False when the terminal refuses.
util::Status ChangeMode(int fd, const termios& saved, const termios& changed) {
  GuardSignals();
  g_saved_mode = saved;
  g_saved_fd = fd;
  g_mode_changed.store(true);
  auto set = SetMode(fd, changed);
  if (!set) g_mode_changed.store(false);
  return set;
}

void RestoreMode(int fd, const termios& saved) {
  g_mode_changed.store(false);
  // Nothing to report to at this point; a terminal that refuses its old
  // mode refuses everything else as well.
  [[maybe_unused]] auto restored = SetMode(fd, saved);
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

bool FdByteSource::AwaitByte() {
  if (g_resize_read < 0) return true;
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {g_resize_read, POLLIN, 0}};
    int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // let the read report what is wrong
    if (p[1].revents != 0 && TakeResizes()) return false;
    if (p[0].revents != 0) return true;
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

  if (auto set = ChangeMode(fd, saved_, raw); !set) return set;
  fd_ = fd;
  return {};
}

RawMode::~RawMode() {
  if (fd_ >= 0) RestoreMode(fd_, saved_);
}

QuietInput::QuietInput() {
  constexpr int kIn = 0;
  if (!isatty(kIn) || tcgetattr(kIn, &saved_) != 0) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~(ECHO | ECHONL);
  if (quiet.c_lflag == saved_.c_lflag) return;
  // TCSANOW (in SetMode): what was typed stays for the next widget.
  if (ChangeMode(kIn, saved_, quiet)) fd_ = kIn;
}

QuietInput::~QuietInput() {
  if (fd_ >= 0) RestoreMode(fd_, saved_);
}

Terminal::Terminal() : frames_([](std::string_view frame) { util::WriteOut(frame); }) {}

Terminal::~Terminal() { g_cursor_hidden.store(false); }

std::size_t Terminal::Columns() { return OutputColumns(); }

util::Result<std::unique_ptr<Terminal>> Terminal::Open() {
  GuardSignals();
  WatchResizes();
  // A resize between two widgets is no news to the next one, which draws
  // for the width it finds.
  TakeResizes();
  std::unique_ptr<Terminal> terminal(new Terminal());
  if (auto raw = terminal->raw_.Enter(0); !raw) {
    return std::unexpected(raw.error());
  }
  g_cursor_hidden.store(true);
  return terminal;
}

}  // namespace tui
