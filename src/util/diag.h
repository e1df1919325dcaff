#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace util {

/// Writes all of `text` to a descriptor, retrying short writes and EINTR.
/// Returns false when the descriptor refuses (the reader went away).
bool WriteAll(int fd, std::string_view text);

/// Unbuffered output to standard output / standard error. Widgets and
/// screens share the descriptors, so nothing is held back in a buffer.
/// Standard output's reader gone away (EPIPE, SIGPIPE being ignored) ends
/// the program as SIGPIPE does (EndForGoneReader in util/signals.h): no
/// one is left to see what it would draw.
bool WriteOut(std::string_view text);
inline bool WriteErr(std::string_view text) { return WriteAll(2, text); }

/// "YYYY/MM/DD HH:MM:SS " in local time: the prefix of every diagnostic line.
std::string Timestamp();

/// The timestamped line for `message`, one line whatever the message
/// holds: line ends at its end dropped, then its control characters
/// neutralised as in a log line (SafeEntry: a line feed inside it shown as
/// U+FFFD, tabs kept), then the line's own line feed.
std::string DiagnosticText(std::string_view message);

/// Writes one diagnostic line on standard error; the program goes on.
void Diagnostic(std::string_view message);

/// `prefix`, `message` as it is and a line feed, in one write to standard
/// error and without allocating: the last words of a program that may be
/// out of memory (EndUncaughtFailuresWith in util/signals.h).
void WriteLastWords(std::string_view prefix, std::string_view message);

/// The diagnostic line of the program's own `message`, as WriteLastWords
/// writes it.
void LastDiagnostic(std::string_view message);

/// The fatal report: the diagnostic line, then exit status 1 at once.
/// Nothing is closed or flushed first.
[[noreturn]] void Fatal(const Error& error);

}  // namespace util
