#include "tui/widget_text.h"

#include "tui/style.h"
#include "util/terminal_text.h"

namespace tui {
namespace {

// The mark that `rest` starts with, exactly, or whose part before its
// first ESC ends `before`: without colour a mark may start with its
// character and hold only its reset. None for anything else, a look-alike
// of a mark included. The size of the mark's part in `rest`.
std::size_t MarkAt(std::string_view before, std::string_view rest) {
  for (const std::string* mark : {&MarkInitial(), &MarkGood(), &MarkWarn(), &MarkBad(), &MarkSelect()}) {
    const std::string_view m = *mark;
    const std::size_t lead = m.find('\x1b');
    if (lead == std::string_view::npos) continue;
    if (before.ends_with(m.substr(0, lead)) && rest.starts_with(m.substr(lead))) return m.size() - lead;
  }
  return 0;
}

}  // namespace

std::string SafeWidgetText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  // Every mark holds an ESC (a coloured one starts with it), and ESC never
  // sits inside a UTF-8 sequence, so the text can be cut there.
  const std::string_view whole = text;
  for (;;) {
    const std::size_t esc = text.find('\x1b');
    util::AppendSafeLine(shown, text.substr(0, esc));
    if (esc == std::string_view::npos) return shown;
    text.remove_prefix(esc);
    const std::size_t mark = MarkAt(whole.substr(0, whole.size() - text.size()), text);
    if (mark > 0) {
      shown += text.substr(0, mark);
    } else {
      util::AppendSafeLine(shown, text.substr(0, 1));
    }
    text.remove_prefix(mark > 0 ? mark : 1);
  }
}

}  // namespace tui
