#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

/// How many terminal columns a code point takes, as Unicode's data (through
/// utf8proc) has it: 2 for the wide East Asian scripts, the full-width
/// forms and the emoji drawn as pictures, 0 for combining marks, joiners
/// and variation selectors, 1 for every other (the C0 and C1 controls too).
int CharWidth(char32_t c);

/// How many columns a line takes on the terminal: the sum of its grapheme
/// clusters' widths, its SGR and other CSI sequences taking none. A cluster
/// takes its first code point's width (and its spacing marks'), or 2 when
/// it is drawn as one emoji: a flag, a ZWJ sequence of pictographs, or one
/// holding U+FE0F. Meant for valid UTF-8, which every widget line is; other
/// text is measured a byte a column.
std::size_t TextWidth(std::string_view line);

/// The line as it fits in `columns`: unchanged when it does, or when
/// `columns` is 0 (width unknown); else cut after as many whole grapheme
/// clusters as leave room for "…", which ends it, followed by the style
/// reset when a style sequence came before the cut.
std::string FitLine(std::string_view line, std::size_t columns);

/// FitLine for each of the lines.
std::vector<std::string> FitLines(std::vector<std::string> lines, std::size_t columns);

/// FitLine for the tail of `text` from `from` on, in place.
void FitTail(std::string& text, std::size_t from, std::size_t columns);

/// The width of the terminal on descriptor `fd`; 0 when it is no terminal
/// or tells no width.
std::size_t ColumnsOf(int fd);

/// ColumnsOf standard output.
std::size_t OutputColumns();

}  // namespace tui
