#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <termios.h>

#include "tui/block.h"
#include "tui/keys.h"
#include "util/error.h"
#include "util/signals.h"

namespace tui {

/// Bytes read one at a time from a descriptor, so nothing meant for the
/// next widget is taken early.
class FdByteSource : public ByteSource {
 public:
  /// `wakeups` end a wait for a byte early, for a redraw.
  FdByteSource(int fd, const util::RedrawWakeups& wakeups) : fd_(fd), wakeups_(wakeups) {}
  util::Result<std::uint8_t> Next() override;
  bool Ready(std::chrono::milliseconds wait) override;
  Awaited AwaitByte() override;

 private:
  int fd_;
  const util::RedrawWakeups& wakeups_;
};

/// Raw keyboard input on a terminal for as long as it lives: keys one by
/// one, no echo, Ctrl+C/Z/S/Q as keys, output processing left on. The mode
/// found is put back on destruction, or, should the process be ended by
/// SIGINT (sent from elsewhere), SIGTERM, SIGHUP, SIGQUIT or SIGABRT first,
/// by that signal's handler; a stop puts it back until the process is
/// continued.
class RawMode {
 public:
  RawMode() = default;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode();

  /// Switches `fd` to raw mode; does nothing when it is no terminal.
  [[nodiscard]] util::Status Enter(int fd);

 private:
  int fd_ = -1;
  termios saved_{};
  util::TerminalModeGuard guard_;
};

/// Standard input, when it is a terminal, not echoed for as long as this
/// lives: for the screens that redraw a line in place while nothing reads
/// the keys. Everything else stays: Ctrl+C still raises SIGINT, and what is
/// typed stays in the input, unread, for the next widget. The mode found
/// is put back on destruction, or by the handler of a signal that ends the
/// process first, as for RawMode.
class QuietInput {
 public:
  QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;
  ~QuietInput();

 private:
  int fd_ = -1;
  termios saved_{};
  util::TerminalModeGuard guard_;
};

/// The process's terminal while one widget is open: keys from standard
/// input (raw when it is a terminal, as they come when it is a pipe) and
/// frames to standard output. The cursor is shown again and the mode
/// restored by the widget's closing frame and this object's end.
class Terminal {
 public:
  [[nodiscard]] static util::Result<std::unique_ptr<Terminal>> Open();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  KeyReader& Keys() { return keys_; }
  const FrameSink& Frames() const { return frames_; }
  /// The width of standard output's terminal, asked anew at every call; 0
  /// when unknown.
  static std::size_t Columns();

 private:
  Terminal();

  util::RedrawWakeups wakeups_;
  RawMode raw_;
  FdByteSource source_{0, wakeups_};
  KeyReader keys_{source_};
  FrameSink frames_;
  util::CursorGuard cursor_;
};

}  // namespace tui
