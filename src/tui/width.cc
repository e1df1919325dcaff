#include "tui/width.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8.h>

#include <algorithm>
#include <iterator>

#include "tui/style.h"

namespace tui {
namespace {

struct Range {
  char32_t first, last;
};

// Characters that combine with the one before them or join it to the next.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036f},   {0x0483, 0x0489},   {0x0591, 0x05bd},   {0x05bf, 0x05bf},   {0x05c1, 0x05c2},
    {0x05c4, 0x05c5},   {0x05c7, 0x05c7},   {0x0610, 0x061a},   {0x064b, 0x065f},   {0x0670, 0x0670},
    {0x06d6, 0x06dc},   {0x06df, 0x06e4},   {0x06e7, 0x06e8},   {0x06ea, 0x06ed},   {0x0711, 0x0711},
    {0x0730, 0x074a},   {0x07a6, 0x07b0},   {0x07eb, 0x07f3},   {0x0816, 0x082d},   {0x0859, 0x085b},
    {0x08d3, 0x0902},   {0x093a, 0x093a},   {0x093c, 0x093c},   {0x0941, 0x0948},   {0x094d, 0x094d},
    {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0981, 0x0981},   {0x09bc, 0x09bc},   {0x09c1, 0x09c4},
    {0x09cd, 0x09cd},   {0x0a01, 0x0a02},   {0x0a3c, 0x0a51},   {0x0abc, 0x0abc},   {0x0ac1, 0x0acd},
    {0x0b01, 0x0b01},   {0x0b3c, 0x0b3c},   {0x0bcd, 0x0bcd},   {0x0c3e, 0x0c56},   {0x0cbc, 0x0cbc},
    {0x0d41, 0x0d44},   {0x0d4d, 0x0d4d},   {0x0e31, 0x0e31},   {0x0e34, 0x0e3a},   {0x0e47, 0x0e4e},
    {0x0eb1, 0x0eb1},   {0x0eb4, 0x0ebc},   {0x0ec8, 0x0ecd},   {0x0f18, 0x0f19},   {0x0f35, 0x0f39},
    {0x0f71, 0x0f84},   {0x102d, 0x1030},   {0x1032, 0x103a},   {0x1160, 0x11ff},   {0x135d, 0x135f},
    {0x17b4, 0x17b5},   {0x17b7, 0x17bd},   {0x17c6, 0x17d3},   {0x180b, 0x180f},   {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff},   {0x200b, 0x200f},   {0x2028, 0x202e},   {0x2060, 0x206f},   {0x20d0, 0x20ff},
    {0x302a, 0x302f},   {0x3099, 0x309a},   {0xa66f, 0xa672},   {0xa674, 0xa67d},   {0xa69e, 0xa69f},
    {0xa8e0, 0xa8f1},   {0xfe00, 0xfe0f},   {0xfe20, 0xfe2f},   {0xfeff, 0xfeff},   {0x1d167, 0x1d169},
    {0x1d17b, 0x1d182}, {0x1d185, 0x1d18b}, {0xe0000, 0xe007f}, {0xe0100, 0xe01ef},
};

// East Asian wide and full-width characters, and the emoji that terminals
// draw two columns wide. Erring towards two only ever cuts a line early.
constexpr Range kWide[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},   {0x23f0, 0x23f0},
    {0x23f3, 0x23f3},   {0x25fd, 0x25fe},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267f, 0x267f},
    {0x2693, 0x2693},   {0x26a1, 0x26a1},   {0x26aa, 0x26ab},   {0x26bd, 0x26be},   {0x26c4, 0x26c5},
    {0x26ce, 0x26ce},   {0x26d4, 0x26d4},   {0x26ea, 0x26ea},   {0x26f2, 0x26f3},   {0x26f5, 0x26f5},
    {0x26fa, 0x26fa},   {0x26fd, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},   {0x2728, 0x2728},
    {0x274c, 0x274c},   {0x274e, 0x274e},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27b0, 0x27b0},   {0x27bf, 0x27bf},   {0x2b1b, 0x2b1c},   {0x2b50, 0x2b50},   {0x2b55, 0x2b55},
    {0x2e80, 0x3029},   {0x3030, 0x303e},   {0x3041, 0x3098},   {0x309b, 0x33ff},   {0x3400, 0x4dbf},
    {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},
    {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4},
    {0x17000, 0x18aff}, {0x1b000, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf}, {0x1f18e, 0x1f18e},
    {0x1f191, 0x1f19a}, {0x1f200, 0x1f202}, {0x1f210, 0x1f23b}, {0x1f240, 0x1f248}, {0x1f250, 0x1f251},
    {0x1f260, 0x1f265}, {0x1f300, 0x1f64f}, {0x1f680, 0x1f6ff}, {0x1f7e0, 0x1f7eb}, {0x1f90c, 0x1f9ff},
    {0x1fa70, 0x1faff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t value, const Range& r) { return value < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

constexpr std::string_view kEllipsis = "\u2026";

// The length of the control sequence at the start of `text` (which starts
// with ESC): a CSI up to its final byte, or ESC and the one byte after it.
std::size_t SequenceLength(std::string_view text) {
  if (text.size() < 2) return text.size();
  if (text[1] != '[') return 2;
  std::size_t i = 2;
  while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
  return std::min(i + 1, text.size());
}

// Walks the line: `on_sequence(bytes)` for each control sequence,
// `on_char(bytes, width)` for each character; stops when on_char says so.
template <typename OnSequence, typename OnChar>
void Walk(std::string_view line, OnSequence on_sequence, OnChar on_char) {
  const bool valid = utf8::is_valid(line.begin(), line.end());
  for (auto it = line.begin(); it != line.end();) {
    const auto at = it;
    if (*it == '\x1b') {
      it += static_cast<std::ptrdiff_t>(SequenceLength(line.substr(static_cast<std::size_t>(at - line.begin()))));
      on_sequence(std::string_view(at, it));
      continue;
    }
    int width = 1;
    if (valid) {
      width = CharWidth(utf8::unchecked::next(it));
    } else {
      ++it;
    }
    if (!on_char(std::string_view(at, it), width)) return;
  }
}

}  // namespace

int CharWidth(char32_t c) {
  if (c < 0x300) return 1;
  if (In(kZeroWidth, c)) return 0;
  if (In(kWide, c)) return 2;
  return 1;
}

std::size_t TextWidth(std::string_view line) {
  std::size_t width = 0;
  Walk(line, [](std::string_view) {}, [&](std::string_view, int w) {
    width += static_cast<std::size_t>(w);
    return true;
  });
  return width;
}

std::string FitLine(std::string_view line, std::size_t columns) {
  if (columns == 0 || TextWidth(line) <= columns) return std::string(line);
  // Room for the characters before the ellipsis, which takes one column.
  const std::size_t room = columns - 1;
  std::string fitted;
  std::size_t used = 0;
  bool styled = false;
  Walk(line,
       [&](std::string_view sequence) {
         fitted += sequence;
         styled = sequence != kResetStyle;
       },
       [&](std::string_view bytes, int width) {
         if (used + static_cast<std::size_t>(width) > room) return false;
         used += static_cast<std::size_t>(width);
         fitted += bytes;
         return true;
       });
  fitted += kEllipsis;
  if (styled) fitted += kResetStyle;
  return fitted;
}

std::vector<std::string> FitLines(std::vector<std::string> lines, std::size_t columns) {
  if (columns == 0) return lines;
  for (std::string& line : lines) line = FitLine(line, columns);
  return lines;
}

void FitTail(std::string& text, std::size_t from, std::size_t columns) {
  if (columns == 0 || from >= text.size()) return;
  std::string tail = FitLine(std::string_view(text).substr(from), columns);
  text.replace(from, std::string::npos, tail);
}

std::size_t OutputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace tui
