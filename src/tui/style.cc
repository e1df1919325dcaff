#include "tui/style.h"

namespace tui {

// Spelled out rather than built with Style() so that other files' static
// initialisers may use them safely.
const std::string MarkInitial = "\x1b[34m?\x1b[0m";
const std::string MarkGood = "\x1b[32m\u2714\x1b[0m";
const std::string MarkWarn = "\x1b[33m\u26a0\x1b[0m";
const std::string MarkBad = "\x1b[31m\u2717\x1b[0m";
const std::string MarkSelect = "\x1b[1m\u25b8\x1b[0m";

std::string Style(int sgr, std::string_view text) {
  std::string styled = "\x1b[" + std::to_string(sgr) + "m";
  styled += text;
  if (!text.ends_with(kResetStyle)) {
    styled += kResetStyle;
  }
  return styled;
}

}  // namespace tui
