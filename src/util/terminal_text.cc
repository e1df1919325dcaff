#include "util/terminal_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/ascii.h"
#include "util/utf8.h"

namespace util {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The one control that a log entry may keep.
struct Kept {
  bool tab = false;
};

// Bytes that are shown as they are without looking further.
bool IsPlainAscii(std::uint8_t byte, Kept kept) {
  if (byte >= 0x20 && byte < 0x7f) return true;
  return kept.tab && byte == '\t';
}

// Where the run of plain bytes from `from` on ends.
std::size_t PlainRunEnd(std::string_view text, std::size_t from, Kept kept) {
  std::size_t run = from + PrintableAsciiPrefix(text.substr(from));
  while (run < text.size() && IsPlainAscii(static_cast<std::uint8_t>(text[run]), kept)) {
    run += 1 + PrintableAsciiPrefix(text.substr(run + 1));
  }
  return run;
}

void AppendSafe(std::string& out, std::string_view text, Kept kept) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = PlainRunEnd(text, i, kept);
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;

    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {  // a C0 control or DEL
      out += kReplacement;
      ++i;
      continue;
    }
    const Utf8Sequence sequence = DecodeUtf8(text.substr(i));
    const std::size_t length = sequence.Size;
    if (length == 0) {
      out += kReplacement;
      i += sequence.IllFormed;
      continue;
    }
    if (IsHiddenControl(sequence.Rune)) {
      out += kReplacement;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
}

}  // namespace

// The C1 controls (U+0080 to U+009F); the bidirectional embeddings,
// overrides and isolates, which reorder what follows them on the line; the
// direction marks, which reorder the characters around them; and the line
// and paragraph separators, which some terminals take for a line end.
bool IsHiddenControl(char32_t rune) {
  return (rune >= 0x80 && rune <= 0x9f) || rune == 0x061c || rune == 0x200e || rune == 0x200f ||
         (rune >= 0x2028 && rune <= 0x202e) || (rune >= 0x2066 && rune <= 0x2069);
}

void AppendSafeLine(std::string& out, std::string_view text) { AppendSafe(out, text, Kept{}); }

void AppendSafeEntry(std::string& out, std::string_view text) { AppendSafe(out, text, Kept{.tab = true}); }

std::string_view WithoutTrailingLineEnds(std::string_view text) {
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

std::string SafeLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendSafeLine(out, text);
  return out;
}

std::string SafeEntry(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendSafeEntry(out, text);
  return out;
}

}  // namespace util
