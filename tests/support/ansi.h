#pragma once

#include <string>
#include <string_view>

namespace testsupport {

/// The text of terminal output without its control sequences: CSI
/// sequences (colours, cursor moves, erasing), OSC strings and two-byte
/// escapes are dropped; everything else, "\r" and "\n" included, stays.
/// "\x1b[1m▸\x1b[0m \x1b[4mExit\x1b[0m" reads "▸ Exit".
std::string StripAnsi(std::string_view output);

}  // namespace testsupport
