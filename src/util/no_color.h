#pragma once

// Whether the terminal output may carry colour. A user who sets NO_COLOR to
// any text but the empty one asks programs for output without colour; the
// other styles (bold, faint, underline) stay, since they carry meaning
// (the highlighted row, the help line) that colour only repeats.

namespace util {

/// The rule for one value of NO_COLOR (null: the variable is unset).
[[nodiscard]] constexpr bool ColourWantedWith(const char* no_color) {
  return no_color == nullptr || no_color[0] == '\0';
}

/// The rule for this process: the environment is read once, on the first
/// call, so every mark and style of a run agrees.
[[nodiscard]] bool ColourWanted();

}  // namespace util
