#pragma once

#include <string>
#include <string_view>

namespace tui {

/// A caller's text (a label, a row, a prompt's text) as a widget line shows
/// it. The program's own marks pass as they are: their colour sequences are
/// harmless. Every other control character, the line ends included, and
/// every byte that is not valid UTF-8 is shown as U+FFFD, so text from the
/// daemon can neither drive the terminal nor break the block's line count.
[[nodiscard]] std::string SafeWidgetText(std::string_view text);

}  // namespace tui
