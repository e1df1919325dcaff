#pragma once

// End-to-end helpers for the screen tests: the program on a pseudo-terminal,
// pointed at a stand-in daemon of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/pty_session.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace screens {

using testsupport::Patience;
using testsupport::Wait;

/// How far Pick moves down the full main menu to each of its rows.
inline constexpr int kProxyTypeRow = 0;
inline constexpr int kSelectProxyRow = 1;
inline constexpr int kTrafficRow = 2;
inline constexpr int kLogRow = 3;
inline constexpr int kConfigRow = 4;
inline constexpr int kExitRow = 5;

/// Drawn texts the screens' tests look for.
inline constexpr std::string_view kGoodMark = "\x1b[32m\xe2\x9c\x94\x1b[0m";  // green ✔
/// A list's closing line after a choice, without its line end.
std::string ChosenLine(std::string_view text);
/// A row of a list as drawn, from the erase sequence to the row's end (no
/// scroll mark), without what ends the terminal line.
std::string RowLine(std::string_view text, bool highlighted);

/// One test's program run: a home with settings, the daemon, the terminal.
class ScreenTest : public ::testing::Test {
 protected:
  /// Starts the daemon with `daemon_args` and `scenario`, then the program
  /// with its settings pointing at it. Use with ASSERT_NO_FATAL_FAILURE.
  void Start(std::vector<std::string> daemon_args = {}, std::string scenario = "");
  /// Starts only the program, with `url` as its base URL.
  void StartProgram(const std::string& url);
  /// Starts another run of the program on the settings as they are, into
  /// `into`. Use with ASSERT_NO_FATAL_FAILURE.
  void Launch(std::optional<testsupport::PtySession>& into);

  /// Waits for a main menu drawn after `from`, whose last row is "Exit";
  /// Wait::Start for the first one.
  [[nodiscard]] bool WaitForMenu(std::size_t from, Wait kind = Wait::Screen);
  /// Moves the highlight down `down` rows and picks the row.
  void Pick(int down);
  /// Main menu → "Select Proxy" → the first group, `group` → "Latency
  /// Test", each screen waited for by its plain text, so with colour or
  /// without. `picked`: the output position before the test was picked.
  /// Use with ASSERT_NO_FATAL_FAILURE.
  void OpenLatencyTest(std::string_view group, std::size_t& picked);
  /// Waits for the program to end; its wait status.
  [[nodiscard]] std::optional<int> Exit();
  /// Whether the program has a handler for `signo` right now.
  [[nodiscard]] bool Catches(int signo) const;
  /// Waits until the program catches `signo` (or, with `want` false, no
  /// longer does).
  [[nodiscard]] bool WaitCatching(int signo, bool want) const;
  /// The requests the daemon has recorded with `method`, in order.
  [[nodiscard]] std::vector<testsupport::StandinDaemon::Request> RequestsWith(
      std::string_view method) const;

  testsupport::TempDir home;
  std::optional<testsupport::StandinDaemon> daemon;
  std::optional<testsupport::PtySession> pty;
};

/// True when `text` ends with a diagnostic line holding `message`.
bool EndsWithDiagnostic(const std::string& text, std::string_view message);

}  // namespace screens
