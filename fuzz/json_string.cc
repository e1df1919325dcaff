// JSON strings as the settings store writes and reads them: any text comes
// back from its literal as itself, with U+FFFD for each byte of invalid
// UTF-8; and a literal the reader accepts survives being written again.

#include <string>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "util/json_string.h"

namespace fuzz {
namespace {

// The literal is plain, safe text: no raw controls, none of the characters
// the writer escapes for HTML or JavaScript, nothing but well-formed UTF-8.
util::Status CheckLiteral(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return Violation("a literal is not between quotes", literal);
  }
  if (!IsValidUtf8(literal)) return Violation("a literal is not UTF-8", literal);
  for (char c : literal) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '<' || c == '>' || c == '&') return Violation("a literal holds a raw byte it must escape", literal);
  }
  if (literal.find("\xe2\x80\xa8") != std::string_view::npos || literal.find("\xe2\x80\xa9") != std::string_view::npos) {
    return Violation("a literal holds a raw line or paragraph separator", literal);
  }
  return {};
}

}  // namespace

util::Status CheckJsonString(std::string_view input) {
  const std::string literal = util::QuoteJson(input);
  if (util::Status status = CheckLiteral(literal); !status) return status;
  auto read = util::UnquoteJson(literal);
  if (!read) return Violation("a written literal is refused: " + read.error().message, literal);
  if (*read != RepairUtf8(input)) return Violation("a literal reads back otherwise than written", literal);

  // The other way: whatever the reader accepts, the writer writes back.
  auto accepted = util::UnquoteJson(input);
  if (!accepted) {
    if (accepted.error().message.empty()) return Violation("a refused literal has an empty message", input);
    return {};
  }
  if (!IsValidUtf8(*accepted)) return Violation("the reader returned text that is not UTF-8", *accepted);
  auto again = util::UnquoteJson(util::QuoteJson(*accepted));
  if (!again || *again != *accepted) return Violation("an accepted literal does not survive being written", input);
  return {};
}

}  // namespace fuzz
