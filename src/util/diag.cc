/*
 * Writes text straight to descriptors, with no stdio buffer between. Ordinary diagnostics are
 * first built as one complete string by DiagnosticText and then go through the retrying loop of
 * WriteAll. Last words take a shorter path, a stack buffer and a single writev, since memory may
 * have run out. Fatal uses the ordinary path and then exits.
 */
#include "util/diag.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "util/signals.h"
#include "util/terminal_text.h"

namespace util {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteOut(std::string_view text) {
  if (WriteAll(1, text)) return true;
  // errno still holds the failed write's value here, because WriteAll returns right after it.
  if (errno == EPIPE) EndForGoneReader();
  return false;
}

namespace {

// The timestamp's text in `buf`; its length.
std::size_t FormatTimestamp(char (&buf)[64]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // snprintf reports the length the text needed, which can exceed the buffer; the cap of 63 leaves
  // out the terminating null.
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof buf - 1);
}

}  // namespace

std::string Timestamp() {
  char buf[64];
  return std::string(buf, FormatTimestamp(buf));
}

void WriteLastWords(std::string_view prefix, std::string_view message) {
  // writev only reads these parts; the casts are there because iovec's base pointer is not const.
  const iovec parts[] = {{const_cast<char*>(prefix.data()), prefix.size()},
                         {const_cast<char*>(message.data()), message.size()},
                         {const_cast<char*>("\n"), 1}};
  [[maybe_unused]] const ssize_t n = ::writev(2, parts, 3);
}

void LastDiagnostic(std::string_view message) {
  char stamp[64];
  WriteLastWords(std::string_view(stamp, FormatTimestamp(stamp)), message);
}

std::string DiagnosticText(std::string_view message) {
  // Messages carry text from the daemon: error bodies, names. A line end
  // inside one could forge a line of the program's.
  std::string line = Timestamp();
  AppendSafeEntry(line, WithoutTrailingLineEnds(message));
  line += '\n';
  return line;
}

void Diagnostic(std::string_view message) { WriteErr(DiagnosticText(message)); }

void Fatal(const Error& error) {
  Diagnostic(error.message);
  ::_exit(1);
}

}  // namespace util
