#pragma once

// How long an end-to-end expectation waits for the program: as long as the
// step it waits for needs, so a failure reports in seconds.

#include <chrono>

namespace testsupport {

/// What the program has to do before the awaited output shows.
enum class Wait {
  Screen,  // draw a screen already within reach: a few seconds
  Start,   // start up to its first screen
  Big,     // work through a big listing or thousands of probes
};

/// The time a step of `kind` gets on this run; ten times as much when the
/// program under test is the cross-built one, run under emulation.
[[nodiscard]] std::chrono::milliseconds Patience(Wait kind = Wait::Screen);

}  // namespace testsupport
