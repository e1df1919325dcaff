#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ctl {

/// Whether standard output is a terminal: text output is then aligned and
/// the live rates drawn in place.
bool OutputIsTerminal();

/// Rows of text columns: aligned in display columns (two spaces between
/// them) for a terminal, else separated by one tab, so that `cut -f`
/// works. Every cell goes through the terminal-safe filter, which also
/// keeps tabs and line feeds of a name from breaking its row.
std::string Columns(const std::vector<std::vector<std::string>>& rows, bool aligned);

/// Appends `"key":` to a JSON object under construction.
void AppendKey(std::string& out, std::string_view key);
/// Appends `"key":` and `value` as a JSON string.
void AppendStringField(std::string& out, std::string_view key, std::string_view value);

}  // namespace ctl
