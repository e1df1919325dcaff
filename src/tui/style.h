#pragma once

#include <string>
#include <string_view>

namespace tui {

// The ECMA-48 sequences the widgets write.
inline constexpr std::string_view kResetStyle = "\x1b[0m";
inline constexpr std::string_view kEraseLine = "\x1b[2K\r";  // erase, then back to column 0
inline constexpr std::string_view kCursorUp = "\x1b[1A";
inline constexpr std::string_view kCursorDown = "\x1b[1B";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

// Select-graphic-rendition parameters.
inline constexpr int kBold = 1;
inline constexpr int kFaint = 2;
inline constexpr int kUnderline = 4;
inline constexpr int kRed = 31;
inline constexpr int kGreen = 32;
inline constexpr int kYellow = 33;
inline constexpr int kBlue = 34;

/// Colour: whether styled text carries colour parameters. Off when the user
/// set NO_COLOR (util::ColourWanted): a colour then turns nothing on, so a
/// text styled with a colour alone comes out without its style-on sequence
/// but with its reset, while bold, faint and underline are written as
/// always. Keeping the reset keeps every other style's extent as it is.
enum class Colour { On, Off };

/// The choice of this process, made once at its first use.
[[nodiscard]] Colour ProcessColour();

/// Marks: the ready-made styled texts of the widgets, each a style-on
/// sequence, one character and the reset; in Colour::Off, the coloured ones
/// are the character and the reset.
struct Marks {
  std::string Initial;  // blue "?"
  std::string Good;     // green "✔"
  std::string Warn;     // yellow "⚠"
  std::string Bad;      // red "✗"
  std::string Select;   // bold "▸", the same either way
};

[[nodiscard]] Marks MarksIn(Colour colour);

// The marks of this process (MarksIn(ProcessColour())), built on first use,
// so that nothing depends on the order in which files are initialised.
const std::string& MarkInitial();
const std::string& MarkGood();
const std::string& MarkWarn();
const std::string& MarkBad();
const std::string& MarkSelect();

/// Style: style-on sequence for `sgr`, the text, then the reset unless the
/// text already ends with it (so styling a mark adds no second reset). A
/// colour in Colour::Off writes no style-on sequence.
std::string Style(Colour colour, int sgr, std::string_view text);
/// Style in the colour of this process.
std::string Style(int sgr, std::string_view text);

}  // namespace tui
