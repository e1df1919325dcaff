#include "tui/line_prompt.h"

#include <utf8.h>

#include "tui/style.h"
#include "tui/terminal.h"
#include "tui/widget_text.h"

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
};

util::Status Check(const LinePrompt& prompt, const std::string& text) {
  return prompt.Validate ? prompt.Validate(text) : util::Status{};
}

std::vector<std::string> PromptLines(const LinePrompt& prompt, Editor& editor,
                                     const std::optional<char32_t>& mask) {
  bool valid = Check(prompt, Encode(editor.Text)).has_value();
  std::vector<std::string> lines{Style(kBold, valid ? MarkGood() : MarkBad()) + " " +
                                 Style(kBold, SafeWidgetText(prompt.Label)) + Style(kBold, ":") + " " +
                                 SafeWidgetText(editor.Shown(mask))};
  if (editor.PendingError) {
    lines.push_back(Style(kRed, ">>") + " " + Style(kRed, SafeWidgetText(*editor.PendingError)));
    editor.PendingError.reset();
  }
  return lines;
}

}  // namespace

util::Result<std::string> Run(const LinePrompt& prompt, KeyReader& keys, const FrameSink& out) {
  std::optional<char32_t> mask = prompt.Mask;
  if (mask && (!IsCodePoint(*mask) || !IsPrintable(*mask))) {
    mask = U'*';  // a mask that cannot be drawn must still hide the text
  }
  Editor editor{Decode(prompt.Initial)};
  editor.Position = editor.Text.size();
  Block block;
  out(std::string(kHideCursor) + block.Replace(PromptLines(prompt, editor, mask)));

  auto close = [&](std::string message) -> util::Result<std::string> {
    out(block.Replace({""}) + std::string(kShowCursor));
    return util::Fail(std::move(message));
  };
  for (;;) {
    auto key = keys.Next();
    if (!key) {
      return close(key.error().message);
    }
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
        out(block.Replace({Style(kFaint, SafeWidgetText(prompt.Label)) + Style(kFaint, ":") + " " +
                           SafeWidgetText(editor.Shown(mask))}) +
            std::string(kShowCursor));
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
    out(block.Replace(PromptLines(prompt, editor, mask)));
  }
}

util::Result<std::string> Show(const LinePrompt& prompt) {
  auto terminal = Terminal::Open();
  if (!terminal) {
    return std::unexpected(terminal.error());
  }
  return Run(prompt, (*terminal)->Keys(), (*terminal)->Frames());
}

}  // namespace tui
