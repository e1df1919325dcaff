/*
 * Names match when the typed text occurs anywhere in them once both are folded to lower-case code
 * points, and the first matches in the caller's order are offered, not the closest.
 */
#include "ctl/suggest.h"

#include <utf8proc.h>

#include <string>

#include "util/utf8.h"

namespace ctl {
namespace {

constexpr std::size_t kSuggestions = 3;

// `text` with each character in lower case, for a search that ignores case:
// Unicode's simple mapping, which needs no locale.
std::u32string folded(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const util::Utf8Sequence seq = util::DecodeUtf8(text);
    // An ill-formed sequence has Size 0, so its IllFormed length is the step; a step of zero would
    // loop forever.
    const std::size_t size = seq.Size > 0 ? seq.Size : seq.IllFormed;
    out += seq.Size > 0 ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(seq.Rune))) : U'\uFFFD';
    text.remove_prefix(size);
  }
  return out;
}

}  // namespace

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

Failure WithSuggestions(Failure unknown, const std::vector<std::string_view>& names, std::string_view typed) {
  const std::u32string want = folded(typed);
  std::string hint;
  std::size_t found = 0;
  for (std::string_view name : names) {
    if (found == kSuggestions) break;
    // Empty typed text is found in every name, so the first three are suggested.
    if (folded(name).find(want) == std::u32string::npos) continue;
    hint += (found++ == 0 ? "did you mean " : " or ") + Quoted(name);
  }
  if (found == 0) return unknown;
  // Must come before Message is overwritten; Code stays, so the hint carries the original
  // failure's code.
  Report(unknown);
  unknown.Message = hint + "?";
  return unknown;
}

}  // namespace ctl
