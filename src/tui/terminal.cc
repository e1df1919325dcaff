/*
 * Reads input byte by byte, waits for bytes or redraw events, and changes terminal modes for the
 * life of an object. RawMode and QuietInput save the mode found, switch through ChangeMode and go
 * back through RestoreMode. Their fd_ stays -1 until a switch has succeeded, so a destructor
 * restores only what was really changed. Terminal::Open ties the parts together: raw mode first,
 * then the cursor guard.
 */
#include "tui/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "tui/style.h"
#include "tui/width.h"
#include "util/diag.h"

namespace tui {
namespace {

util::Status SetMode(int fd, const termios& mode) {
  while (tcsetattr(fd, TCSANOW, &mode) != 0) {
    if (errno != EINTR) {
      return util::Fail(std::string("set terminal mode: ") + std::strerror(errno));
    }
  }
  return {};
}

// Switches `fd` to `changed`, first telling the signal handling what to put
// back. False when the terminal refuses.
util::Status ChangeMode(int fd, const termios& saved, const termios& changed, util::TerminalModeGuard& guard) {
  // The guard has to be set before the switch: a signal arriving between the two would otherwise
  // leave the terminal in the changed mode.
  guard = util::GuardTerminalMode(fd, saved, changed);
  auto set = SetMode(fd, changed);
  if (!set) guard.Reset();
  return set;
}

void RestoreMode(int fd, const termios& saved, util::TerminalModeGuard& guard) {
  guard.Reset();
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
    if (n == 0) return util::Fail(std::string(util::kEndOfInput));
    if (errno != EINTR) {
      return util::Fail(std::string("read standard input: ") + std::strerror(errno));
    }
  }
}

bool FdByteSource::Ready(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  // The deadline is fixed once, so an interrupted poll goes on with what is left: a signal 30 ms
  // into a 50 ms wait leaves about 20 ms.
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end, so a deadline already passed counts as
    // 0.
    int n = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read report what is wrong
  }
}

ByteSource::Awaited FdByteSource::AwaitByte() {
  // With no wakeup descriptor there is nothing else to wait for, so the caller goes straight to
  // the read, which does the blocking.
  if (wakeups_.fd() < 0) return Awaited::Byte;
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeups_.fd(), POLLIN, 0}};
    int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Awaited::Byte;  // let the read report what is wrong
    // Wakeups are looked at before input. When both are ready the redraw is reported first and the
    // byte stays unread for a later call; None falls through to the input check.
    if (p[1].revents != 0) {
      switch (wakeups_.Take()) {
        case util::Redraw::None: break;
        case util::Redraw::Resized: return Awaited::Resize;
        case util::Redraw::Resumed: return Awaited::Resume;
      }
    }
    if (p[0].revents != 0) return Awaited::Byte;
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
  // A read blocks until one byte is there and has no timeout, so on the terminal a count of 0 in
  // Next does not mean that time ran out.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  TRY(ChangeMode(fd, saved_, raw, guard_));
  fd_ = fd;
  return {};
}

RawMode::~RawMode() {
  if (fd_ >= 0) RestoreMode(fd_, saved_, guard_);
}

QuietInput::QuietInput() {
  constexpr int kIn = 0;
  if (!isatty(kIn) || tcgetattr(kIn, &saved_) != 0) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~(ECHO | ECHONL);
  // Echo is off already: fd_ stays -1, and the destructor leaves the mode to whoever set it.
  if (quiet.c_lflag == saved_.c_lflag) return;
  // TCSANOW (in SetMode): what was typed stays for the next widget.
  if (ChangeMode(kIn, saved_, quiet, guard_)) fd_ = kIn;
}

QuietInput::~QuietInput() {
  if (fd_ >= 0) RestoreMode(fd_, saved_, guard_);
}

Terminal::Terminal() : frames_([](std::string_view frame) { util::WriteOut(frame); }) {}

std::size_t Terminal::Columns() { return OutputColumns(); }

util::Result<std::unique_ptr<Terminal>> Terminal::Open() {
  std::unique_ptr<Terminal> terminal(new Terminal());
  TRY(terminal->raw_.Enter(0));
  // cursor_ is the last member declared, so it is destroyed first, before raw_ puts the mode back.
  terminal->cursor_ = util::GuardHiddenCursor(kShowCursor);
  return terminal;
}

}  // namespace tui
