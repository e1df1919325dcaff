#include "tui/line_prompt.h"

#include <utf8.h>

#include "tui/style.h"
#include "tui/terminal.h"
#include "tui/widget_text.h"
#include "tui/width.h"

namespace tui {
namespace {

constexpr std::string_view kEditMark = "\u2588";

bool IsPrintable(char32_t c) { return c >= 0x20 && c != 0x7f && (c < 0x80 || c > 0x9f); }

bool IsCodePoint(char32_t c) { return c <= 0x10ffff && (c < 0xd800 || c > 0xdfff); }

std::string Encode(std::u32string_view text) {
  std::string bytes;
  for (char32_t c : text) {
    utf8::unchecked::append(c, std::back_inserter(bytes));
  }
  return bytes;
}

std::u32string Decode(std::string_view bytes) {
  std::string valid;
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(valid));
  std::u32string text;
  for (auto it = valid.begin(); it != valid.end();) {
    text += static_cast<char32_t>(utf8::unchecked::next(it));
  }
  return text;
}

/// The text being edited and where the edit position stands in it,
/// counted in characters.
struct Editor {
  std::u32string Text;
  std::size_t Position = 0;
  std::optional<std::string> PendingError{};  // from a rejected Enter, drawn once

  // The text as the prompt line shows it: the edit mark in place of the
  // character at the edit position, or after the last one.
  std::string Shown(const std::optional<char32_t>& mask) const {
    std::u32string shown;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      shown += mask ? *mask : Text[i];
    }
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i == Position) {
        out += kEditMark;
      } else {
        utf8::unchecked::append(shown[i], std::back_inserter(out));
      }
    }
    if (Position == Text.size()) {
      out += kEditMark;
    }
    return out;
  }

  // Shown, made safe, in `room` columns: all of it when it fits (or the
  // width is unknown); else the part around the edit mark, with "…" where
  // text is cut off, as a line editor scrolls a long line.
  std::string Fitted(const std::optional<char32_t>& mask, std::size_t room, bool width_known) const {
    std::string whole = SafeWidgetText(Shown(mask));
    if (!width_known || TextWidth(whole) <= room) return whole;
    std::vector<std::string> units;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      std::string c;
      utf8::unchecked::append(mask ? *mask : Text[i], std::back_inserter(c));
      units.push_back(i == Position ? std::string(kEditMark) : SafeWidgetText(c));
    }
    if (Position == Text.size()) units.emplace_back(kEditMark);
    std::vector<std::size_t> widths;
    for (const std::string& unit : units) widths.push_back(TextWidth(unit));

    constexpr std::size_t kEllipses = 2;  // one on each side at most
    const std::size_t budget = room > kEllipses ? room - kEllipses : 0;
    std::size_t first = Position, end = Position + 1, used = widths[Position];
    // Some of what follows the edit mark, then what comes before it, then
    // whatever still fits after it.
    while (end < units.size() && used + widths[end] <= budget / 3) used += widths[end++];
    while (first > 0 && used + widths[first - 1] <= budget) used += widths[--first];
    while (end < units.size() && used + widths[end] <= budget) used += widths[end++];

    std::string shown = first > 0 ? "\u2026" : "";
    for (std::size_t i = first; i < end; ++i) shown += units[i];
    if (end < units.size()) shown += "\u2026";
    return shown;
  }
};

util::Status Check(const LinePrompt& prompt, const std::string& text) {
  return prompt.Validate ? prompt.Validate(text) : util::Status{};
}

// A line of the label, then the text in the columns left of `columns`.
std::string TextLine(std::string prefix, const Editor& editor, const std::optional<char32_t>& mask,
                     std::size_t columns) {
  const std::size_t taken = TextWidth(prefix);
  const std::size_t room = columns > taken ? columns - taken : 0;
  prefix += editor.Fitted(mask, room, columns > 0);
  return FitLine(prefix, columns);
}

std::vector<std::string> PromptLines(const LinePrompt& prompt, Editor& editor,
                                     const std::optional<char32_t>& mask, std::size_t columns) {
  bool valid = Check(prompt, Encode(editor.Text)).has_value();
  std::vector<std::string> lines{TextLine(Style(kBold, valid ? MarkGood() : MarkBad()) + " " +
                                              Style(kBold, SafeWidgetText(prompt.Label)) + Style(kBold, ":") + " ",
                                          editor, mask, columns)};
  if (editor.PendingError) {
    lines.push_back(FitLine(Style(kRed, ">>") + " " + Style(kRed, SafeWidgetText(*editor.PendingError)), columns));
    editor.PendingError.reset();
  }
  return lines;
}

}  // namespace

util::Result<std::string> Run(const LinePrompt& prompt, KeyReader& keys, const FrameSink& out,
                              const WidthSource& columns) {
  std::optional<char32_t> mask = prompt.Mask;
  if (mask && (!IsCodePoint(*mask) || !IsPrintable(*mask))) {
    mask = U'*';  // a mask that cannot be drawn must still hide the text
  }
  Editor editor{Decode(prompt.Initial)};
  editor.Position = editor.Text.size();
  Block block;
  auto width = [&columns] { return columns ? columns() : 0; };
  out(std::string(kHideCursor) + block.Replace(PromptLines(prompt, editor, mask, width())));

  auto close = [&](std::string message) -> util::Result<std::string> {
    out(block.Replace({""}) + std::string(kShowCursor));
    return util::Fail(std::move(message));
  };
  for (;;) {
    auto key = keys.Next();
    if (!key) {
      return close(key.error().message);
    }
    if (key->Type == Key::Kind::Resize) block.Reflow(width());
    bool left = key->Type == Key::Kind::Left || (key->Type == Key::Kind::Rune && key->Rune == 0x02);
    bool right = key->Type == Key::Kind::Right || (key->Type == Key::Kind::Rune && key->Rune == 0x06);
    char32_t c = key->Type == Key::Kind::Rune ? key->Rune : 0;
    if (left) {
      if (editor.Position > 0) --editor.Position;
    } else if (right) {
      if (editor.Position < editor.Text.size()) ++editor.Position;
    } else if (c == 0x03) {
      return close("^C");
    } else if (c == 0x04) {
      return close("^D");
    } else if (c == U'\r' || c == U'\n') {
      std::string text = Encode(editor.Text);
      auto checked = Check(prompt, text);
      if (checked) {
        std::string prefix = Style(kFaint, SafeWidgetText(prompt.Label)) + Style(kFaint, ":") + " ";
        out(block.Replace({TextLine(std::move(prefix), editor, mask, width())}) + std::string(kShowCursor));
        return text;
      }
      editor.PendingError = checked.error().message;
    } else if (c == 0x7f) {
      if (editor.Position > 0) {
        editor.Text.erase(--editor.Position, 1);
      }
    } else if (IsPrintable(c)) {
      editor.Text.insert(editor.Position++, 1, c);
    }
    out(block.Replace(PromptLines(prompt, editor, mask, width())));
  }
}

util::Result<std::string> Show(const LinePrompt& prompt) {
  auto terminal = Terminal::Open();
  if (!terminal) {
    return std::unexpected(terminal.error());
  }
  return Run(prompt, (*terminal)->Keys(), (*terminal)->Frames(), &Terminal::Columns);
}

}  // namespace tui
