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

// Marks, ready-made styled texts: style-on, one character, reset.
extern const std::string MarkInitial;  // blue "?"
extern const std::string MarkGood;     // green "✔"
extern const std::string MarkWarn;     // yellow "⚠"
extern const std::string MarkBad;      // red "✗"
extern const std::string MarkSelect;   // bold "▸"

/// Style: style-on sequence for `sgr`, the text, then the reset unless the
/// text already ends with it (so styling a mark adds no second reset).
std::string Style(int sgr, std::string_view text);

}  // namespace tui
