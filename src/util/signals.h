#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

#include <termios.h>

#include "util/error.h"
#include "util/unique_handle.h"

namespace util {

// The process's signal handling, all of it: what each signal does is
// decided here, from the registrations below, each a scoped handle.
//
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT, when the process found them at
//    their default, end it as by default, but first put the terminal right
//    as the `TerminalModeGuard` and `CursorGuard` alive say. (Found ignored,
//    as under nohup or for a background job's SIGINT, or handled by someone
//    else, they are left alone.)
//  - SIGINT and SIGTERM go to the screens' watchers (`SignalWatch`) while
//    any is registered, and then do not end the process.
//  - SIGWINCH wakes a widget waiting for a key (`RedrawWakeups`).
//  - SIGTSTP, found at its default, first puts the terminal back as the
//    guards alive say, then stops the process; SIGCONT after it takes the
//    guarded mode again and wakes a waiting widget to draw afresh. The
//    shell gets its own terminal while the program is stopped. A SIGCONT
//    that follows no such stop does so only when it finds the guarded mode
//    changed (stopped by SIGSTOP, the shell's mode put in its place).
//  - SIGABRT, found at its default, repairs the terminal as the ending
//    signals do: an abort, and so std::terminate and an exception nobody
//    catches, leave no raw terminal behind.
//  - SIGABRT's repair also stands behind EndUncaughtFailuresWith, which
//    turns an exception nobody catches into the program's one-line report.
//  - SIGPIPE, found at its default, repairs the terminal and ends the
//    process as by default. Found ignored, the write that fails with EPIPE
//    ends it the same way (EndForGoneReader).
//
// And two things that are no signal: the terminal hanging up (WatchHangUp)
// ends the program as the end of its input does, also when SIGHUP is
// ignored; and standard output's reader going away is seen before the next
// write while a `ReaderWatch` lives.

namespace detail {

struct TerminalModeTraits {
  using Handle = int;
  static constexpr Handle kNone = -1;
  static void Free(int fd);
};

struct CursorTraits {
  using Handle = int;
  static constexpr Handle kNone = -1;
  static void Free(int fd);
};

struct WatcherTraits {
  using Handle = std::uint64_t;
  static constexpr Handle kNone = 0;
  static void Free(Handle ticket);  // the watcher's screen has ended
};

}  // namespace detail

/// While it lives, a signal that ends the process first sets the terminal
/// it holds back to the mode found before it was changed, and a stop does
/// so for as long as the process is stopped. One lives at a time: a
/// widget's raw mode or a screen's quiet input.
using TerminalModeGuard = UniqueHandle<detail::TerminalModeTraits>;

/// Made before the terminal `fd` is switched from `saved` to `changed`, and
/// let go of before `saved` is set again.
[[nodiscard]] TerminalModeGuard GuardTerminalMode(int fd, const termios& saved, const termios& changed);

/// While it lives, a signal that ends the process first shows the cursor of
/// standard output's terminal again.
using CursorGuard = UniqueHandle<detail::CursorTraits>;

/// For a cursor about to be hidden; `show` is the sequence that shows it, a
/// constant.
[[nodiscard]] CursorGuard GuardHiddenCursor(std::string_view show);

/// Why a waiting widget draws again.
enum class Redraw {
  None,
  Resized,  // the window has a new size: the block is redrawn in place
  Resumed,  // continued after a stop: the shell wrote below the block,
            // which is drawn afresh from the cursor's line
};

/// While it lives, the signals after which a waiting widget draws afresh
/// (SIGWINCH, SIGCONT) make `fd()` readable. Those that came before it are
/// no news: the widget draws for what it finds.
class RedrawWakeups {
 public:
  RedrawWakeups();
  RedrawWakeups(const RedrawWakeups&) = delete;
  RedrawWakeups& operator=(const RedrawWakeups&) = delete;
  ~RedrawWakeups();

  /// The descriptor to poll for reading; -1 when there are no wake-ups
  /// (no pipe could be made).
  int fd() const;
  /// Empties `fd()`: what the wake-ups signalled since the last call, a
  /// resume before a resize.
  Redraw Take() const;
};

/// A screen's registration for the next SIGINT or SIGTERM, shared with every
/// other screen that lets Ctrl+C end it.
///
/// The callback runs once, on a dispatcher thread of its own, at the next
/// of these signals, which is handed to every watcher registered at that
/// moment; all of them are removed before the first one runs. While any is
/// registered the two signals do not end the process; once the last is
/// gone, the dispositions found before the first are back in force (the
/// terminal's repair and the default end, as a rule).
///
/// When the handle goes first, the screen has ended and its callback has
/// nothing left to do: the callback is dropped, but the registration's
/// effect stays, the signals caught until the next one arrives. A watcher
/// costs a list entry, no thread and no descriptor; ended ones cost nothing.
class SignalWatch {
 public:
  /// Registers `on_signal`, which must not register or end watchers. Fails
  /// only when the pipe or the dispatcher thread cannot be made.
  [[nodiscard]] static Result<SignalWatch> Start(std::function<void()> on_signal);

  /// Leaves the watcher registered, callback and all, after this handle
  /// goes: the next signal still runs it.
  void Keep() { (void)ticket_.Release(); }

 private:
  explicit SignalWatch(std::uint64_t ticket) : ticket_(ticket) {}

  UniqueHandle<detail::WatcherTraits> ticket_;
};

/// What the program ends with once its terminal is gone: the text the end
/// of the input gives.
inline constexpr std::string_view kEndOfInput = "EOF";

/// Watches the terminal on `fd` (nothing when it is none) for the hang-up
/// that closing it brings: reads at their end, writes failing, POLLHUP.
/// Then the screens' watchers are run, as for SIGINT, with
/// `TerminalHungUp()` true, so a live screen stops its requests and ends
/// with `kEndOfInput`; the program gets the fatal report for it at once when
/// no watcher waits, and a moment later should one not end it. Call once,
/// at the start.
void WatchHangUp(int fd);

/// Whether the terminal watched has hung up.
bool TerminalHungUp();

/// How a program says the failure that ends it, on standard error. Called
/// when memory may have run out: it must not allocate.
using LastWords = void (*)(std::string_view message);

/// What the last words say for memory that could not be had.
inline constexpr std::string_view kOutOfMemory = "out of memory";

/// From now on an exception that nobody catches, on any thread, ends the
/// program with `last_words` and status 1 instead of an abort, after
/// putting the terminal right as the guards alive say: `kOutOfMemory` for
/// memory that could not be had, else the exception's own text. The first
/// thread to fail ends the program; any other failing meanwhile waits for
/// that end. Call once, first thing in main.
void EndUncaughtFailuresWith(LastWords last_words);

/// Ends the process as SIGPIPE ends it by default, also when SIGPIPE was
/// found ignored, after putting the terminal right as the guards alive say:
/// standard output's reader is gone, there is nothing left to say and no
/// one to say it to.
[[noreturn]] void EndForGoneReader();

/// While it lives, watches standard output, when that is a pipe, a socket
/// or a terminal, for its reader going away (the terminal hanging up, also
/// with SIGHUP ignored), and calls `gone` once when it does, from a thread
/// of its own: a program that may wait long before it writes (a quiet
/// stream, a slow test) learns of it at once, as `tail -f` does. Without
/// the pipe or the thread it needs there is no watch, and the next write
/// finds the reader gone.
class ReaderWatch {
 public:
  explicit ReaderWatch(std::function<void()> gone);
  ~ReaderWatch();
  ReaderWatch(const ReaderWatch&) = delete;
  ReaderWatch& operator=(const ReaderWatch&) = delete;

 private:
  UniqueFd wake_read_, wake_write_;  // ends the watch
  std::thread watcher_;
};

}  // namespace util
