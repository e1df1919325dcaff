/*
 * Wraps text in terminal style sequences and builds the marks from them. The Mark functions and
 * the shorter Style take the colour choice from ProcessColour, while MarksIn and the longer Style
 * take it from their caller.
 */
#include "tui/style.h"

#include "util/no_color.h"

namespace tui {
namespace {

// The foreground and background colours, ordinary and bright.
bool IsColour(int sgr) { return (sgr >= 30 && sgr <= 49) || (sgr >= 90 && sgr <= 107); }

const Marks& ProcessMarks() {
  // Built at the first call and kept until the process ends, so the references the Mark functions
  // return stay valid and the colour choice in them no longer changes.
  static const Marks marks = MarksIn(ProcessColour());
  return marks;
}

}  // namespace

Colour ProcessColour() { return util::ColourWanted() ? Colour::On : Colour::Off; }

Marks MarksIn(Colour colour) {
  return {
      .Initial = Style(colour, kBlue, "?"),
      .Good = Style(colour, kGreen, "\u2714"),
      .Warn = Style(colour, kYellow, "\u26a0"),
      .Bad = Style(colour, kRed, "\u2717"),
      .Select = Style(colour, kBold, "\u25b8"),
  };
}

const std::string& MarkInitial() { return ProcessMarks().Initial; }
const std::string& MarkGood() { return ProcessMarks().Good; }
const std::string& MarkWarn() { return ProcessMarks().Warn; }
const std::string& MarkBad() { return ProcessMarks().Bad; }
const std::string& MarkSelect() { return ProcessMarks().Select; }

std::string Style(Colour colour, int sgr, std::string_view text) {
  std::string styled;
  if (colour == Colour::On || !IsColour(sgr)) {
    styled = "\x1b[" + std::to_string(sgr) + "m";
  }
  styled += text;
  // Looks only at the end of the text: a reset further in does not stop the closing one from being
  // added.
  if (!text.ends_with(kResetStyle)) {
    styled += kResetStyle;
  }
  return styled;
}

std::string Style(int sgr, std::string_view text) { return Style(ProcessColour(), sgr, text); }

}  // namespace tui
