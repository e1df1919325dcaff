#include "tui/width.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8.h>
#include <utf8proc.h>

#include <algorithm>
#include <optional>

#include "tui/style.h"

namespace tui {
namespace {

// How many columns a grapheme cluster takes, gathered one code point at a
// time: its first code point's width, plus what spacing marks after it take
// (a terminal draws those beside their letter); and 2 for the clusters that
// terminals draw as one emoji picture: those holding U+FE0F (emoji
// presentation), a pair of regional indicators (a flag) or a joiner followed
// by a pictograph (a ZWJ sequence), whatever their code points' widths add
// up to.
class ClusterWidth {
 public:
  explicit ClusterWidth(char32_t first)
      : columns_(CharWidth(first)), regional_(boundClass(first) == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR) {}

  void Add(char32_t c) {
    const int bound = boundClass(c);
    if (c == 0xfe0f || (regional_ && bound == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR) ||
        (after_joiner_ && bound == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC)) {
      picture_ = true;
    } else if (bound == UTF8PROC_BOUNDCLASS_SPACINGMARK) {
      columns_ += CharWidth(c);
    }
    after_joiner_ = bound == UTF8PROC_BOUNDCLASS_ZWJ;
  }

  // A lone joiner or selector, with nothing drawn to join, stays as wide as it is.
  int Columns() const { return picture_ && columns_ > 0 ? std::max(columns_, 2) : columns_; }

 private:
  static int boundClass(char32_t c) { return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass; }

  int columns_;
  bool regional_;
  bool after_joiner_ = false;
  bool picture_ = false;
};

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
// `on_cluster(bytes, width)` for each grapheme cluster; stops when
// on_cluster says so. A control sequence ends the cluster before it.
template <typename OnSequence, typename OnCluster>
void Walk(std::string_view line, OnSequence on_sequence, OnCluster on_cluster) {
  const bool valid = utf8::is_valid(line.begin(), line.end());
  auto start = line.begin();  // of the cluster being gathered
  std::optional<ClusterWidth> cluster;
  char32_t previous = 0;
  utf8proc_int32_t state = 0;
  // Hands on the cluster that ends at `end`; false once on_cluster says stop.
  auto close = [&](std::string_view::iterator end) {
    if (!cluster) return true;
    const int width = cluster->Columns();
    cluster.reset();
    return on_cluster(std::string_view(start, end), width);
  };
  for (auto it = line.begin(); it != line.end();) {
    const auto at = it;
    if (*it == '\x1b') {
      if (!close(at)) return;
      it += static_cast<std::ptrdiff_t>(SequenceLength(line.substr(static_cast<std::size_t>(at - line.begin()))));
      on_sequence(std::string_view(at, it));
      state = 0;
      continue;
    }
    if (!valid) {  // a byte a column
      if (!on_cluster(std::string_view(at, ++it), 1)) return;
      continue;
    }
    const auto c = static_cast<char32_t>(utf8::unchecked::next(it));
    if (cluster && !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                     static_cast<utf8proc_int32_t>(c), &state)) {
      cluster->Add(c);
    } else {
      if (!close(at)) return;
      start = at;
      cluster.emplace(c);
    }
    previous = c;
  }
  close(line.end());
}

}  // namespace

int CharWidth(char32_t c) {
  // ASCII at once; the C0 and C1 controls, which no widget line holds, as
  // the one column of the U+FFFD that terminal-safe text shows for them.
  if (c < 0xa0) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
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
  // Room for the clusters before the ellipsis, which takes one column.
  const std::size_t room = columns - 1;
  std::string fitted;
  std::size_t used = 0;
  bool styled = false;
  Walk(line,
       [&](std::string_view sequence) {
         fitted += sequence;
         styled = sequence != kResetStyle;
       },
       [&](std::string_view bytes, int width) {  // a whole cluster, or none of it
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

std::size_t ColumnsOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::size_t OutputColumns() { return ColumnsOf(STDOUT_FILENO); }

}  // namespace tui
