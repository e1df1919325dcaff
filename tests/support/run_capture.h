#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace testsupport {

/// What a command left behind: its wait status (use WIFEXITED etc.) and its
/// two output streams.
struct RunResult {
  int status = 0;
  std::string out, err;
};

/// The status a command exited with, or -1 when a signal ended it.
[[nodiscard]] int ExitCode(const RunResult& result);

/// Runs a command to completion without a terminal: standard input is a
/// pipe that carries `input` and is then closed (empty input: closed at
/// once), standard output and error are captured separately. `env` is the
/// full environment. Fails when the command cannot be started or does not
/// end within `timeout` (it is killed then).
[[nodiscard]] util::Result<RunResult> RunCapture(
    const std::vector<std::string>& argv, const std::vector<std::string>& env,
    std::string_view input, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace testsupport
