#include "ctl/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <vector>

namespace ctl {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// One bracket expression from `ere[i]`, the "[", on: appended to `out`
// with "\" and a "[" that opens no class escaped, as PCRE2 reads those
// inside a class; `i` left after the closing "]".
util::Status TranslateBracket(std::string_view ere, std::size_t& i, std::string& out) {
  constexpr std::string_view kUnmatched = "unmatched [";
  out += '[';
  ++i;
  if (i < ere.size() && ere[i] == '^') out += ere[i++];
  if (i < ere.size() && ere[i] == ']') {
    out += "\\]";
    ++i;
  }
  while (i < ere.size() && ere[i] != ']') {
    const char c = ere[i];
    if (c == '[' && i + 1 < ere.size() && (ere[i + 1] == ':' || ere[i + 1] == '=' || ere[i + 1] == '.')) {
      const char kind = ere[i + 1];
      const std::size_t end = ere.find(std::string{kind, ']'}, i + 2);
      if (end == std::string_view::npos) return util::Fail(std::string(kUnmatched));
      const std::string_view inside = ere.substr(i + 2, end - i - 2);
      if (kind == ':') {
        out.append("[:").append(inside).append(":]");
      } else {
        // An equivalence class or a collating element: the character itself.
        out.append("\\Q").append(inside).append("\\E");
      }
      i = end + 2;
      continue;
    }
    if (c == '\\' || c == '[') out += '\\';
    out += c;
    ++i;
  }
  if (i == ere.size()) return util::Fail(std::string(kUnmatched));
  out += ']';
  ++i;
  return {};
}

// What GNU's regcomp gives "\c" outside brackets, for a letter or digit c;
// other letters stand for themselves.
std::string EscapedLetter(char c) {
  switch (c) {
    case 'w': case 'W': case 's': case 'S': case 'b': case 'B':
      return std::string{'\\', c};
    default:
      if (c >= '1' && c <= '9') return std::string{'\\', c};  // a back-reference
      return std::string{c};
  }
}

}  // namespace

util::Result<std::string> TranslateExtended(std::string_view ere) {
  std::string out;
  // Where the last atom begins in `out`, for a quantifier that follows
  // another; the open groups' starts.
  std::size_t atom = 0;
  std::vector<std::size_t> groups;
  bool branch_start = true;     // a quantifier here is a literal character
  bool after_quantifier = false;
  for (std::size_t i = 0; i < ere.size();) {
    const char c = ere[i];
    if (IsQuantifier(c) && branch_start) {
      out.append("\\").append(1, c);
      atom = out.size() - 2;
      ++i;
      branch_start = false;
      after_quantifier = false;
      continue;
    }
    if (IsQuantifier(c)) {
      // "a*+" is (a*)+ here, where PCRE2 reads a possessive or lazy
      // quantifier: the quantified atom gets a group of its own.
      if (after_quantifier) out.insert(atom, "(?:").append(")");
      std::size_t end = i + 1;
      if (c == '{') {
        end = ere.find('}', i);
        if (end == std::string_view::npos) return util::Fail("unmatched {");
        std::string_view interval = ere.substr(i + 1, end - i - 1);
        out += '{';
        if (interval.starts_with(',')) out += '0';
        out.append(interval).append("}");
        ++end;
      } else {
        out += c;
      }
      i = end;
      after_quantifier = true;
      continue;
    }
    after_quantifier = false;
    branch_start = false;
    atom = out.size();
    switch (c) {
      case '[':
        TRY(TranslateBracket(ere, i, out));
        continue;
      case '(':
        groups.push_back(out.size());
        out += '(';
        branch_start = true;
        break;
      case ')':
        if (groups.empty()) return util::Fail("unmatched )");
        atom = groups.back();
        groups.pop_back();
        out += ')';
        break;
      case '|':
        out += '|';
        branch_start = true;
        break;
      case '\\': {
        if (i + 1 == ere.size()) return util::Fail("trailing backslash");
        const char next = ere[++i];
        if (next == '<') {
          out += "\\b(?=\\w)";
        } else if (next == '>') {
          out += "\\b(?<=\\w)";
        } else if (next == '`') {
          out += "\\A";
        } else if (next == '\'') {
          out += "\\z";
        } else if (IsAsciiAlnum(next)) {
          out += EscapedLetter(next);
        } else if (static_cast<unsigned char>(next) < 0x80) {
          out.append("\\").append(1, next);
        } else {
          out += next;  // the first byte of a character, which stands for itself
        }
        break;
      }
      default:
        out += c;
    }
    ++i;
  }
  if (!groups.empty()) return util::Fail("unmatched (");
  return out;
}

util::Result<std::unique_ptr<Pattern>> Pattern::Compile(std::string_view expression, bool ignore_case) {
  const std::string translated = TRY(TranslateExtended(expression));
  // "." and "$" as POSIX has them: any character, and only the very end.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto pattern = std::unique_ptr<Pattern>(new Pattern);
  pattern->code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                 &error, &offset, nullptr);
  if (pattern->code_ == nullptr) {
    PCRE2_UCHAR why[256];
    if (pcre2_get_error_message(error, why, sizeof why) < 0) return util::Fail("invalid expression");
    return util::Fail(reinterpret_cast<const char*>(why));
  }
  pattern->match_ = pcre2_match_data_create_from_pattern(pattern->code_, nullptr);
  if (pattern->match_ == nullptr) return util::Fail("out of memory");
  return pattern;
}

Pattern::~Pattern() {
  pcre2_match_data_free(match_);
  pcre2_code_free(code_);
}

bool Pattern::Matches(std::string_view name) const {
  return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, match_, nullptr) >= 0;
}

}  // namespace ctl
