#include "tui/widget_text.h"

#include "tui/style.h"
#include "util/terminal_text.h"

namespace tui {
namespace {

// The mark that `text` starts with, exactly; none when it starts with
// anything else, a look-alike of a mark included.
const std::string* MarkAt(std::string_view text) {
  for (const std::string* mark : {&MarkInitial(), &MarkGood(), &MarkWarn(), &MarkBad(), &MarkSelect()}) {
    if (text.starts_with(*mark)) return mark;
  }
  return nullptr;
}

}  // namespace

std::string SafeWidgetText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  // Every mark starts with ESC (or, without colour, may hold none and pass
  // as text), and ESC never sits inside a UTF-8 sequence, so the text can
  // be cut there.
  for (;;) {
    const std::size_t esc = text.find('\x1b');
    util::AppendSafeLine(shown, text.substr(0, esc));
    if (esc == std::string_view::npos) return shown;
    text.remove_prefix(esc);
    const std::string* mark = MarkAt(text);
    const std::size_t taken = mark ? mark->size() : 1;
    if (mark) {
      shown += *mark;
    } else {
      util::AppendSafeLine(shown, text.substr(0, 1));
    }
    text.remove_prefix(taken);
  }
}

}  // namespace tui
