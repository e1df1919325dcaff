#include "ctl/output.h"

#include <unistd.h>

#include <algorithm>

#include "ctl/exit.h"
#include "tui/width.h"
#include "util/diag.h"
#include "util/json_string.h"
#include "util/terminal_text.h"

namespace ctl {

int Report(const Failure& failure) {
  std::string_view message = failure.Message;
  // An answer's body often ends with a line end; the line has its own.
  while (message.ends_with('\n') || message.ends_with('\r')) message.remove_suffix(1);
  std::string line = "zorvactl: ";
  util::AppendSafeLine(line, message);
  line += '\n';
  util::WriteErr(line);
  return failure.Code;
}

bool OutputIsTerminal() { return ::isatty(1) == 1; }

std::string Columns(const std::vector<std::vector<std::string>>& rows, bool aligned) {
  std::vector<std::vector<std::string>> safe;
  safe.reserve(rows.size());
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    auto& cells = safe.emplace_back();
    for (std::size_t i = 0; i < row.size(); ++i) {
      cells.push_back(util::SafeLine(row[i]));
      if (!aligned) continue;
      if (widths.size() <= i) widths.resize(i + 1, 0);
      widths[i] = std::max(widths[i], tui::TextWidth(cells.back()));
    }
  }
  std::string out;
  for (const auto& cells : safe) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += aligned ? "  " : "\t";
      line += cells[i];
      if (aligned && i + 1 < cells.size()) line.append(widths[i] - tui::TextWidth(cells[i]), ' ');
    }
    if (aligned) {
      while (line.ends_with(' ')) line.pop_back();
    }
    out += line;
    out += '\n';
  }
  return out;
}

void AppendKey(std::string& out, std::string_view key) {
  util::AppendJsonString(out, key);
  out += ':';
}

void AppendStringField(std::string& out, std::string_view key, std::string_view value) {
  AppendKey(out, key);
  util::AppendJsonString(out, value);
}

}  // namespace ctl
