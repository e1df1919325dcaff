#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "figure.h"
#include "tests/support/pty_session.h"
#include "util/error.h"

namespace bench {

/// How long a bench waits for any one thing before it gives up.
inline constexpr std::chrono::minutes kPatience{5};

/// The end of the main menu's frame: its last row. A frame is written in
/// one piece, so once this is read the help line, the label and every row
/// before it are on the terminal.
inline constexpr std::string_view kMainMenuEnd = "Exit\r\n";

/// How the program is started on its pseudo-terminal.
struct Launch {
  /// Empty: the program itself. Otherwise a /bin/sh command line run in its
  /// place, in which "$0" is the program, e.g. `ulimit -n 1024; exec "$0"`.
  std::string shell;
  /// The program's standard error on a pipe of its own rather than the
  /// terminal (readable with Stderr()).
  bool separate_stderr = true;
};

/// Starts the program with `home` as its home directory, the way a user
/// would run it; testsupport::WriteSettings points it at a daemon first.
[[nodiscard]] util::Result<testsupport::PtySession> StartProgram(const std::string& home,
                                                                 const Launch& launch = {});

/// Whether the output from `from` on holds one whole frame of the full main
/// menu: the help line, the label and all six rows.
bool HoldsFullMainMenu(std::string_view output, std::size_t from = 0);

/// Runs a command without a terminal, its output discarded by the command
/// itself; its wall time in seconds, or an error when it fails.
[[nodiscard]] util::Result<double> TimeCommand(const std::vector<std::string>& argv);

/// The peak resident set size (VmHWM) of a running process, in bytes.
[[nodiscard]] util::Result<double> PeakResidentBytes(pid_t pid);

/// A running process's memory, in bytes: the peak resident size and address
/// space, and the
/// resident and proportional sizes now, with their anonymous parts (what
/// the process itself allocated, shared libraries left out).
struct Memory {
  double peak = 0;           // VmHWM
  double address_space = 0;  // VmPeak
  double resident = 0;       // VmRSS
  double anonymous = 0;      // RssAnon
  double pss = 0;            // Pss of smaps_rollup
  double pss_anonymous = 0;  // Pss_Anon of smaps_rollup
};
[[nodiscard]] util::Result<Memory> MemoryOf(pid_t pid);
/// The figures of `memory` on one line.
std::string Describe(const Memory& memory);

}  // namespace bench
