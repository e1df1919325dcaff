#include "storage/os_error.h"

#include <cctype>
#include <cstring>

namespace storage {

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  std::string text = ::strerror_r(err, buf, sizeof buf);
  // Only the first letter: "No such file or directory" -> "no such file or
  // directory", while acronyms further on ("I/O") stay as they are.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string OsError(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += ErrnoText(err);
  return message;
}

}  // namespace storage
