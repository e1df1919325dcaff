/*
 * Builds the bytes a list is expected to put on the terminal and cuts the rows of a drawn frame
 * out of recorded output, so tests can compare the two.
 */
#include "tests/screens/proxy_lists.h"

#include "tests/screens/screen_session.h"

namespace screens {

std::string LabelLine(std::string_view label) {
  return "\x1b[34m?\x1b[0m " + std::string(label) + ": \r\n";
}

std::string Current(std::string_view name) { return std::string(name) + " " + std::string(kGoodMark); }

std::vector<std::string> FrameRows(const std::string& out, std::size_t from, std::string_view label) {
  std::vector<std::string> rows;
  const std::string head = LabelLine(label);
  std::size_t at = out.find(head, from);
  if (at == std::string::npos) return rows;
  at += head.size();
  // A row counts once its "\r\n" has arrived, so call WaitForList first or the last rows may be
  // missing.
  for (std::size_t end; rows.size() < 5 && (end = out.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    std::string line = out.substr(at, end - at);
    // A line without the erase sequence is no row and ends the frame.
    if (!line.starts_with("\x1b[2K\r")) break;
    rows.push_back(std::move(line));
  }
  return rows;
}

std::vector<std::string> DrawnRows(const std::vector<std::string>& texts) {
  std::vector<std::string> rows;
  for (const std::string& text : texts) rows.push_back(RowLine(text, rows.empty()));
  return rows;
}

bool WaitForList(testsupport::PtySession& pty, std::size_t from, std::string_view label,
                 std::string_view last) {
  // `last` cannot be a list's sole row, which is drawn highlighted.
  return pty.WaitFor(LabelLine(label), from, Patience()) &&
         pty.WaitFor(RowLine(last, false) + "\r\n", from, Patience());
}

}  // namespace screens
