#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/exit.h"

namespace ctl {

/// Whether standard output is a terminal: text output is then aligned and
/// the live rates drawn in place.
bool OutputIsTerminal();

/// Notes whether standard output is closed; called first thing, before the
/// missing standard descriptors are opened on /dev/null. Output to a closed
/// standard output then fails as a write to it would.
void NoteClosedOutput();

/// Writes to standard output. A reader that went away ends the program at
/// once and quietly (util::EndForGoneReader); any other refusal, a full disk or a
/// closed descriptor, is a failure in the system's words.
[[nodiscard]] Fallible<void> Print(std::string_view text);

/// Prints `out` and empties it once it holds a piece's worth, so that a
/// long list goes out while it is made instead of sitting whole in memory.
[[nodiscard]] Fallible<void> PrintWhenFull(std::string& out);

/// Keeps the base URL's password and the secret out of every text printed
/// from now on (cells, JSON strings, log lines), as HideCredentials keeps
/// them out of failures: a daemon's answers may repeat the request's header.
void HideInOutput(std::string url, std::string secret);

/// `text` with the credentials HideInOutput was given shown as "***":
/// `text` itself when it holds none, else the text made in `storage`.
[[nodiscard]] std::string_view Hidden(std::string_view text, std::string& storage);

/// Rows of text columns: aligned in display columns (two spaces between
/// them) for a terminal, else separated by one tab, so that `cut -f`
/// works. Every cell is Hidden, then goes through the terminal-safe filter, which also
/// keeps tabs and line feeds of a name from breaking its row.
std::string Columns(const std::vector<std::vector<std::string>>& rows, bool aligned);

/// The cells of the row at `index`.
using RowCells = std::function<std::vector<std::string>(std::size_t index)>;

/// Prints `count` rows as Columns writes them, made and written a piece at
/// a time; aligned rows are made twice, the first time for the widths.
[[nodiscard]] Fallible<void> PrintColumns(std::size_t count, const RowCells& row, bool aligned);

/// Appends `"key":` to a JSON object under construction.
void AppendKey(std::string& out, std::string_view key);
/// Appends `"key":` and `value` as a JSON string.
void AppendStringField(std::string& out, std::string_view key, std::string_view value);
/// Appends `value`, Hidden, as a JSON string, also escaping what a terminal
/// would act on (util::AppendShownJsonString).
void AppendJsonValue(std::string& out, std::string_view value);

}  // namespace ctl
