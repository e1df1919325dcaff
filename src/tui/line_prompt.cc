#include "tui/line_prompt.h"

#include <utf8.h>

#include "tui/style.h"
#include "tui/window_events.h"
#include "tui/width.h"
#include "util/terminal_text.h"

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

// What a key does to the prompt.
enum class Edit {
  None, Left, Right, Home, End, Backspace, Delete, KillBefore, KillFrom, KillWord, Insert,
  Enter, Interrupt, EndOfInput,
};

// The listed keys, then the editing keys of a shell's line editor.
Edit EditFor(const Key& key) {
  switch (key.Type) {
    case Key::Kind::Left: return Edit::Left;
    case Key::Kind::Right: return Edit::Right;
    case Key::Kind::Home: return Edit::Home;
    case Key::Kind::End: return Edit::End;
    case Key::Kind::Delete: return Edit::Delete;
    case Key::Kind::Rune: break;
    default: return Edit::None;
  }
  switch (key.Rune) {
    case 0x02: return Edit::Left;        // Ctrl+B
    case 0x06: return Edit::Right;       // Ctrl+F
    case 0x01: return Edit::Home;        // Ctrl+A
    case 0x05: return Edit::End;         // Ctrl+E
    case 0x7f: return Edit::Backspace;
    case 0x15: return Edit::KillBefore;  // Ctrl+U
    case 0x0b: return Edit::KillFrom;    // Ctrl+K
    case 0x17: return Edit::KillWord;    // Ctrl+W
    case U'\r': case U'\n': return Edit::Enter;
    case 0x03: return Edit::Interrupt;   // Ctrl+C
    case 0x04: return Edit::EndOfInput;  // Ctrl+D
    default: return IsPrintable(key.Rune) ? Edit::Insert : Edit::None;
  }
}

/// The text being edited and where the edit position stands in it,
/// counted in characters.
struct Editor {
  std::u32string Text;
  std::size_t Position = 0;

  // The edits that change only the text and the edit position; `c` is the
  // character an Insert puts in.
  void Apply(Edit edit, char32_t c) {
    switch (edit) {
      case Edit::Left: if (Position > 0) --Position; break;
      case Edit::Right: if (Position < Text.size()) ++Position; break;
      case Edit::Home: Position = 0; break;
      case Edit::End: Position = Text.size(); break;
      case Edit::Backspace: if (Position > 0) Text.erase(--Position, 1); break;
      case Edit::Delete: if (Position < Text.size()) Text.erase(Position, 1); break;
      case Edit::KillBefore: Text.erase(0, Position); Position = 0; break;
      case Edit::KillFrom: Text.erase(Position); break;
      case Edit::KillWord: {
        // Back over the spaces before the edit mark, then over the word.
        std::size_t from = Position;
        while (from > 0 && Text[from - 1] == U' ') --from;
        while (from > 0 && Text[from - 1] != U' ') --from;
        Text.erase(from, Position - from);
        Position = from;
        break;
      }
      case Edit::Insert: Text.insert(Position++, 1, c); break;
      default: break;
    }
  }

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
    std::string whole = util::SafeLine(Shown(mask));
    if (!width_known || TextWidth(whole) <= room) return whole;
    std::vector<std::string> units;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      std::string c;
      utf8::unchecked::append(mask ? *mask : Text[i], std::back_inserter(c));
      units.push_back(i == Position ? std::string(kEditMark) : util::SafeLine(c));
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

// The prompt line, and the error line while `error` is to be shown.
std::vector<std::string> PromptLines(const LinePrompt& prompt, const Editor& editor,
                                     const std::optional<char32_t>& mask, const std::optional<std::string>& error,
                                     std::size_t columns) {
  bool valid = Check(prompt, Encode(editor.Text)).has_value();
  std::vector<std::string> lines{TextLine(Style(kBold, valid ? MarkGood() : MarkBad()) + " " +
                                              Style(kBold, util::SafeLine(prompt.Label)) + Style(kBold, ":") + " ",
                                          editor, mask, columns)};
  if (error) {
    lines.push_back(FitLine(Style(kRed, ">>") + " " + Style(kRed, util::SafeLine(*error)), columns));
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
  // From a rejected Enter: drawn once, gone with the next key.
  std::optional<std::string> error;
  Block block;
  auto width = [&columns] { return columns ? columns() : 0; };
  auto lines = [&](std::size_t at) { return PromptLines(prompt, editor, mask, error, at); };
  out(std::string(kHideCursor) + block.Replace(lines(width())));

  auto close = [&](std::string message) -> util::Result<std::string> {
    out(block.Replace({""}) + std::string(kShowCursor));
    return util::Fail(std::move(message));
  };
  for (;;) {
    auto key = keys.Next();
    if (!key) {
      return close(key.error().message);
    }
    // No key: the error line, if shown, stays.
    if (DrawWindowEvent(*key, block, lines, out, columns)) continue;
    error.reset();
    const Edit edit = EditFor(*key);
    if (edit == Edit::Interrupt) {
      return close("^C");
    }
    if (edit == Edit::EndOfInput) {
      return close("^D");
    }
    if (edit == Edit::Enter) {
      std::string text = Encode(editor.Text);
      auto checked = Check(prompt, text);
      if (checked) {
        std::string prefix = Style(kFaint, util::SafeLine(prompt.Label)) + Style(kFaint, ":") + " ";
        out(block.Replace({TextLine(std::move(prefix), editor, mask, width())}) + std::string(kShowCursor));
        return text;
      }
      error = checked.error().message;
    }
    editor.Apply(edit, key->Rune);
    // Keys that came together, a paste's, are applied first and then drawn,
    // and the text validated, once: a frame for each would take time
    // growing with the square of the paste's length. A rejected Enter draws
    // at once, so that its error line is seen.
    if (!error && keys.Pending()) continue;
    out(block.Replace(lines(width())));
  }
}

}  // namespace tui
