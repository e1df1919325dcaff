#pragma once

#include <string>
#include <string_view>

namespace util {

// Text from the daemon (names from subscription files, log payloads, error
// bodies) must not drive the user's terminal. Every character that can
// start or carry a control sequence is shown as U+FFFD instead: the C0
// controls, DEL and the C1 controls (U+0080 to U+009F). Bytes that are not
// valid UTF-8 become U+FFFD too, one for each maximal ill-formed run, since
// a lone byte 0x80 to 0x9F is itself a C1 control to some terminals. The
// bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069) and the direction marks (U+200E, U+200F, U+061C) are
// shown as U+FFFD as well: a name holding one could reorder the rest of its
// row, the widget's own marks included. So are the line and paragraph
// separators (U+2028, U+2029), which can break a row in two. All other
// characters pass unchanged, the zero-width joiner of emoji among them.

/// The text as one terminal line may show it: no control character at all,
/// line ends and tabs included.
[[nodiscard]] std::string SafeLine(std::string_view text);

/// The text as one line of free output may show it: like SafeLine, but
/// tabs stay. A line feed is shown as U+FFFD like every other control, so
/// a log payload cannot start a line of its own.
[[nodiscard]] std::string SafeEntry(std::string_view text);

/// Whether `rune` is one of the characters beyond ASCII that the filters
/// above hide: the C1 controls, the bidirectional controls and marks, and
/// the line and paragraph separators.
[[nodiscard]] bool IsHiddenControl(char32_t rune);

/// `text` without the line ends at its end: a daemon's answer often ends
/// with one, and the line that shows the text brings its own.
[[nodiscard]] std::string_view WithoutTrailingLineEnds(std::string_view text);

/// SafeLine and SafeEntry appending to `out`, for output built in one buffer.
void AppendSafeLine(std::string& out, std::string_view text);
void AppendSafeEntry(std::string& out, std::string_view text);

}  // namespace util
