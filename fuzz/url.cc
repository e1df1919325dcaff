// URL references from arbitrary text: a refusal is safe to show, and the
// written form of what was accepted parses again and is written the same.

#include <algorithm>
#include <string>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "url/url.h"

namespace fuzz {
namespace {

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

}  // namespace

util::Status CheckUrl(std::string_view input) {
  auto parsed = url::Parse(input);
  if (!parsed) {
    const std::string& message = parsed.error().message;
    if (!message.starts_with("parse \"")) return Violation("a refusal does not name the text", message);
    if (!IsTerminalSafe(message)) return Violation("a refusal is unsafe to show", message);
    return {};
  }
  const std::string written = url::String(*parsed);
  if (HasControlByte(written)) return Violation("a written URL holds a control byte", written);
  auto again = url::Parse(written);
  if (!again) return Violation("a written URL does not parse: " + again.error().message, written);
  const std::string rewritten = url::String(*again);
  if (rewritten != written) {
    return Violation("a written URL is written otherwise when parsed again: \"" + Escaped(written) + "\" becomes",
                     rewritten);
  }
  return {};
}

}  // namespace fuzz
