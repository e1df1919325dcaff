#include "model/log_line.h"

#include <ctime>

#include "util/diag.h"
#include "util/terminal_text.h"

namespace model {
namespace {

// The date and time prefix. It changes once a second; formatting it for
// every line would take most of the time a burst of lines needs.
const std::string& Prefix() {
  thread_local std::time_t second = -1;
  thread_local std::string prefix;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    second = now;
    prefix = util::Timestamp();
  }
  return prefix;
}

}  // namespace

void AppendLogLine(std::string& out, const LogView& log) {
  out += Prefix();
  out += '[';
  out += String(log.Type);
  out += "] ";
  // Printable text was checked while it was read; only other text is
  // looked at again.
  if (log.Printable) {
    out += log.Payload;
  } else {
    util::AppendSafeEntry(out, log.Payload);
  }
  out += '\n';
}

}  // namespace model
