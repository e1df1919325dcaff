#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tui {

/// How far a long wait has come, as text for one terminal line: the count
/// done of the total (right-aligned to the total's digits), a bar of ten
/// cells and the seconds so far, e.g. " 312/2500 ▕███░░░░░░░▏ 1.8s". The
/// bar's done cells are green when `colour` is set; nothing else is styled.
/// The text never takes more than `columns` (tui::TextWidth): a narrow
/// room gets a shorter bar, then no bar, then no seconds, then the count
/// cut with "…"; no room at all gets the empty text.
[[nodiscard]] std::string ProgressText(std::size_t done, std::size_t total,
                                       std::chrono::milliseconds elapsed, std::size_t columns,
                                       bool colour);

}  // namespace tui
