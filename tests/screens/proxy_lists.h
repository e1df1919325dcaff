#pragma once

// End-to-end helpers for the proxy selection's tests: its lists as they
// reach the terminal.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_session.h"

namespace screens {

/// A list's label line as drawn.
std::string LabelLine(std::string_view label);
/// A member row's text for the group's current member.
std::string Current(std::string_view name);

/// The row lines of the first frame of the list labelled `label` drawn
/// after `from`, as they reached the terminal (at most a page).
std::vector<std::string> FrameRows(const std::string& out, std::size_t from, std::string_view label);
/// The same lines as drawn for these texts, the first one highlighted.
std::vector<std::string> DrawnRows(const std::vector<std::string>& texts);

/// Waits until the list labelled `label` is drawn after `from` with the
/// row `last` (not highlighted, no scroll mark).
[[nodiscard]] bool WaitForList(testsupport::PtySession& pty, std::size_t from, std::string_view label,
                               std::string_view last);

}  // namespace screens
