#pragma once

#include <string>

#include "model/type.h"

namespace model {

/// Appends the line the log shows for `log`, in both programs: the
/// diagnostic line's date and time, "[level] ", the payload through the
/// terminal-safe filter, a line feed. The time is formatted once a second,
/// not for every line of a burst, and a payload known to be printable goes
/// out as it is.
void AppendLogLine(std::string& out, const LogView& log);

}  // namespace model
