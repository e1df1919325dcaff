#pragma once

// The program on a pseudo-terminal of a chosen width, against a stand-in
// daemon of the test's own, for the tests of how it treats the terminal.

#include <termios.h>

#include <string>
#include <vector>

#include "tests/screens/screen_session.h"

namespace terminal {

using screens::kConfigRow;
using screens::kExitRow;
using screens::kLogRow;
using screens::kSelectProxyRow;
using screens::kTrafficRow;

/// Whether the terminal echoes and reads whole lines, as a shell leaves it.
bool Cooked(const termios& mode);

class SizedScreenTest : public screens::ScreenTest {
 protected:
  /// Starts the daemon, then the program on a terminal `cols` wide (0:
  /// the terminal tells no width). Use with ASSERT_NO_FATAL_FAILURE.
  void StartSized(int cols, std::vector<std::string> daemon_args = {}, std::string scenario = "");
  /// Starts only the program, with `url` as its base URL.
  void StartProgramSized(int cols, const std::string& url);

  /// What runs the program, its path appended: a shell of the test's, say.
  /// Empty: the program runs on its own.
  std::vector<std::string> launcher;
};

}  // namespace terminal
