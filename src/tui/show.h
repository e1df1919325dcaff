#pragma once

#include <expected>
#include <utility>

#include "tui/block.h"
#include "tui/keys.h"
#include "tui/terminal.h"

namespace tui {

/// Shows a widget (a SelectList or a LinePrompt) on the process's terminal
/// and waits: keys from standard input, frames to standard output, every
/// line made for the terminal's width. Returns what the widget's Run does:
/// its result, or the error "^C", "^D" or the terminal input's own.
template <typename Widget>
[[nodiscard]] auto Show(const Widget& widget)
    -> decltype(Run(widget, std::declval<KeyReader&>(), std::declval<const FrameSink&>(), WidthSource{})) {
  auto terminal = TRY(Terminal::Open());
  return Run(widget, terminal->Keys(), terminal->Frames(), &Terminal::Columns);
}

}  // namespace tui
