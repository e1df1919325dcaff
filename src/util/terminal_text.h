#pragma once

#include <string>
#include <string_view>

namespace util {

// Text from the daemon (names from subscription files, log payloads, error
// bodies) must not drive the user's terminal. Every character that can
// start or carry a control sequence is shown as U+FFFD instead: the C0
// controls, DEL and the C1 controls (U+0080 to U+009F). Bytes that are not
// valid UTF-8 become U+FFFD too, one for each maximal ill-formed run, since
// a lone byte 0x80 to 0x9F is itself a C1 control to some terminals. All
// other characters pass unchanged.

/// The text as one terminal line may show it: no control character at all,
/// line ends and tabs included.
[[nodiscard]] std::string SafeLine(std::string_view text);

/// The text as free output may show it: like SafeLine, but tab and line
/// feed stay.
[[nodiscard]] std::string SafeText(std::string_view text);

/// SafeLine and SafeText appending to `out`, for output built in one buffer.
void AppendSafeLine(std::string& out, std::string_view text);
void AppendSafeText(std::string& out, std::string_view text);

}  // namespace util
