#include "ctl/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ctl/daemon.h"
#include "tui/width.h"
#include "util/diag.h"
#include "util/json_string.h"
#include "util/terminal_text.h"

namespace ctl {
namespace {

// How much output is made before it is written.
constexpr std::size_t kPiece = 64 * 1024;

// Plain and unlocked, so it must be set before other threads start.
bool output_closed = false;

// What HideInOutput was given.
struct Credentials {
  std::string url;
  std::string secret;
};
Credentials& credentials() {
  static Credentials given;
  return given;
}

// Whether `text` may hold a credential: the secret, or a password, which
// stands before an "@". Most texts hold neither and are used as they are.
bool mayHoldCredentials(std::string_view text) {
  const Credentials& given = credentials();
  if (text.find('@') != std::string_view::npos && given.url.find('@') != std::string::npos) return true;
  return !given.secret.empty() && text.find(given.secret) != std::string_view::npos;
}

Fallible<void> writeError(int error) { return Fail(kFailed, std::string("write error: ") + std::strerror(error)); }

std::vector<std::string> safeCells(const std::vector<std::string>& row) {
  std::vector<std::string> cells;
  cells.reserve(row.size());
  std::string hidden;
  for (const std::string& cell : row) cells.push_back(util::SafeLine(Hidden(cell, hidden)));
  return cells;
}

// Rows may differ in length: after {"ab"} and {"a", "xyz"} the widths are 2 and 3.
void widen(std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
  if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
  for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], tui::TextWidth(cells[i]));
}

// One row, its cells made safe already; aligned when `widths` are given.
void appendRow(std::string& out, const std::vector<std::string>& cells, const std::vector<std::size_t>* widths) {
  // Marks where this row begins, so that trimming trailing spaces cannot reach into text already
  // in `out`.
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += widths != nullptr ? "  " : "\t";
    out += cells[i];
    // The difference is unsigned, so each width must be at least the cell's own. A cell three
    // columns wide in a column of four gets one space, then the two of the separator.
    if (widths != nullptr && i + 1 < cells.size()) out.append((*widths)[i] - tui::TextWidth(cells[i]), ' ');
  }
  if (widths != nullptr) {
    while (out.size() > start && out.back() == ' ') out.pop_back();
  }
  out += '\n';
}

// The rows appended to `out`; `flush`, when given, is offered `out` after each.
Fallible<void> columns(std::size_t count, const RowCells& row, bool aligned, std::string& out,
                      Fallible<void> (*flush)(std::string&)) {
  std::vector<std::size_t> widths;
  if (aligned) {
    for (std::size_t i = 0; i < count; ++i) widen(widths, safeCells(row(i)));
  }
  for (std::size_t i = 0; i < count; ++i) {
    appendRow(out, safeCells(row(i)), aligned ? &widths : nullptr);
    if (flush != nullptr) TRY(flush(out));
  }
  return {};
}

}  // namespace

int Report(const Failure& failure) {
  std::string line = "zorvactl: ";
  util::AppendSafeLine(line, util::WithoutTrailingLineEnds(failure.Message));
  line += '\n';
  util::WriteErr(line);
  return failure.Code;
}

void HideInOutput(std::string url, std::string secret) {
  credentials() = Credentials{std::move(url), std::move(secret)};
}

std::string_view Hidden(std::string_view text, std::string& storage) {
  if (!mayHoldCredentials(text)) return text;
  storage = HideCredentials(text, credentials().url, credentials().secret);
  return storage;
}

bool OutputIsTerminal() { return ::isatty(1) == 1; }

void NoteClosedOutput() { output_closed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF; }

Fallible<void> Print(std::string_view text) {
  if (text.empty()) return {};
  if (output_closed) return writeError(EBADF);
  if (util::WriteOut(text)) return {};
  return writeError(errno);
}

Fallible<void> PrintWhenFull(std::string& out) {
  if (out.size() < kPiece) return {};
  TRY(Print(out));
  out.clear();
  return {};
}

std::string Columns(const std::vector<std::vector<std::string>>& rows, bool aligned) {
  std::string out;
  // Without a flush function nothing in columns can fail, so the result is dropped.
  static_cast<void>(columns(rows.size(), [&](std::size_t i) { return rows[i]; }, aligned, out, nullptr));
  return out;
}

Fallible<void> PrintColumns(std::size_t count, const RowCells& row, bool aligned) {
  std::string out;
  TRY(columns(count, row, aligned, out, &PrintWhenFull));
  return Print(out);
}

void AppendKey(std::string& out, std::string_view key) {
  util::AppendJsonString(out, key);
  out += ':';
}

void AppendStringField(std::string& out, std::string_view key, std::string_view value) {
  AppendKey(out, key);
  AppendJsonValue(out, value);
}

void AppendJsonValue(std::string& out, std::string_view value) {
  std::string hidden;
  util::AppendShownJsonString(out, Hidden(value, hidden));
}

}  // namespace ctl
