#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/unique_handle.h"

namespace testsupport {

/// The program run as a user would: a child process on a real
/// pseudo-terminal (forkpty), with its own environment.
///
/// The terminal starts in its usual cooked mode, so output line ends arrive
/// as "\r\n" unless the program switches the terminal to raw mode.
class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv;
    /// The full environment, e.g. {"HOME=/tmp/x", "TERM=xterm", "PATH=..."}.
    std::vector<std::string> env;
    std::string cwd;  // empty: the test's own working directory
    int rows = 40, cols = 200;
    /// Sends the child's standard error to a pipe of its own (`Stderr()`)
    /// instead of the terminal.
    bool separate_stderr = false;
    /// Keeps the terminal's slave side open here too, so its mode can be
    /// read (Mode()) during the run and after the program ended. The
    /// terminal then stays open when the program is gone.
    bool watch_mode = false;
  };

  [[nodiscard]] static util::Result<PtySession> Start(const Options& options);

  PtySession(PtySession&& other) noexcept;
  PtySession& operator=(PtySession&&) = delete;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();  // kills (SIGKILL) and reaps if still running

  /// Raw bytes to the terminal, as typed. Keeps reading output meanwhile so
  /// a child that writes while we write cannot wedge both sides.
  void Send(std::string_view keys);

  /// Waits, reading output, until the output from position `from` on
  /// contains `text`. False on timeout, or once the terminal is closed (the
  /// child is gone) without the text having appeared.
  [[nodiscard]] bool WaitFor(std::string_view text,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  [[nodiscard]] bool WaitFor(std::string_view text, std::size_t from,
                             std::chrono::milliseconds timeout);
  /// Like WaitFor with an ECMAScript regular expression. Meant for short
  /// patterns over screen-sized output.
  [[nodiscard]] bool WaitForRegex(const std::string& re,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  [[nodiscard]] bool WaitForRegex(const std::string& re, std::size_t from,
                                  std::chrono::milliseconds timeout);
  /// Like WaitFor, matched against the output with its control sequences
  /// removed (StripAnsi), so "▸ Exit" matches however the row is styled.
  /// `from` is a position in the raw output (Mark()).
  [[nodiscard]] bool WaitForPlain(std::string_view text,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  [[nodiscard]] bool WaitForPlain(std::string_view text, std::size_t from,
                                  std::chrono::milliseconds timeout);
  /// Waits for `text` on the separate standard error (separate_stderr).
  [[nodiscard]] bool WaitForStderr(std::string_view text,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// Everything read from the terminal so far (stdout, and stderr unless
  /// separated).
  const std::string& Output() const { return output_; }
  /// Everything read from the separate standard error so far.
  const std::string& Stderr() const { return stderr_; }
  /// The current output size, to wait for output after a point.
  std::size_t Mark() const { return output_.size(); }

  /// Gives the terminal a new window size, as a terminal emulator does
  /// when its window is resized; the kernel sends the program SIGWINCH.
  [[nodiscard]] bool Resize(int rows, int cols);
  /// The terminal's current mode (what the program set with tcsetattr);
  /// needs watch_mode.
  [[nodiscard]] std::optional<termios> Mode() const;

  /// Sets the terminal's mode, as a shell does when it takes the terminal
  /// back from a stopped job. Needs watch_mode.
  [[nodiscard]] bool SetMode(const termios& mode);
  /// Stops the terminal's output, as Ctrl+S does or a remote session that
  /// reads nothing more: the program's writes to it wait (false to let
  /// them go on). Needs watch_mode.
  [[nodiscard]] bool HoldOutput(bool held);

  /// Closes the terminal, as a terminal emulator whose window is closed:
  /// the program's side hangs up. Nothing is read from it afterwards.
  void HangUp() { master_.Reset(); }

  void Kill(int sig);
  pid_t pid() const { return pid_; }

  /// Waits for the child to exit, reading output, and returns its wait
  /// status (use WIFEXITED etc.); nullopt on timeout. Later calls return
  /// the same status.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  PtySession() = default;
  using Clock = std::chrono::steady_clock;

  /// Reads what is available, waiting until `deadline` for something to
  /// arrive. False when nothing came (timeout or both sources closed).
  bool Pump(Clock::time_point deadline);
  /// Reads everything already buffered without waiting.
  void Drain();
  bool ReadFrom(util::UniqueFd& fd, std::string& into);
  bool Open() const { return master_.valid() || stderr_pipe_.valid(); }
  bool Reap(int options);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  util::UniqueFd master_;
  util::UniqueFd slave_;  // with watch_mode
  util::UniqueFd stderr_pipe_;
  std::string output_;
  std::string stderr_;
};

}  // namespace testsupport
