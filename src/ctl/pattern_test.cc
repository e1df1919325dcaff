#include "ctl/pattern.h"

#include <gtest/gtest.h>

#include <clocale>

namespace ctl {
namespace {

struct MatchCase {
  const char* expression;
  bool ignore_case;
  const char* name;
  bool matches;
};

// Under the C locale, as on a system with no locale files: the characters
// are UTF-8's all the same.
TEST(Pattern, ExtendedSyntaxOverUtf8Characters) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const MatchCase cases[] = {
      {"^caf.$", false, "café", true},                // "é" is one character
      {"^caf..$", false, "café", false},
      {"^[é]", false, "éa", true},
      {"^[^é]", false, "éa", false},
      {"^CAFÉ$", true, "café", true},                 // case folded beyond ASCII
      {"^CAFÉ$", false, "café", false},
      {"^ΣΊΣΥΦΟΣ$", true, "σίσυφος", true},
      {"^[[:alpha:]]+$", false, "Ünïcode", true},
      {"^[[:upper:]]", false, "Élan", true},
      {"^(a|#)", false, "#h", true},
      {"^[A#]", false, "#h", true},
      {"a{2,}", false, "baa", true},
      {"^a{,1}$", false, "aa", false},                // "{,n}" is "{0,n}"
      {"^a{,1}$", false, "a", true},
      {"a*+a", false, "aaa", true},                   // (a*)+, not possessive
      {"^(ab)*?$", false, "abab", true},
      {"*x", false, "a*x", true},                     // a leading "*" stands for itself
      {"(?i)x", false, "?ix", true},                  // no PCRE2 group syntax: "(" then "?"
      {"(?i)x", false, "X", false},
      {"[a\\]", false, "\\", true},                   // "\" is literal in brackets
      {"[]a]", false, "]", true},
      {"\\d", false, "d", true},                      // no Perl classes
      {"\\d", false, "5", false},
      {"\\<be", false, "to be", true},
      {"\\<e", false, "to be", false},
      {"^a.b$", false, "a\nb", true},                 // "." takes a line feed too
      {"a$", false, "a\n", false},
      {"[[=é=]]", false, "é", true},
      {"(x)\\1", false, "xx", true},
      {"^[[:digit:]]{3}$", false, "123", true},
  };
  for (const MatchCase& c : cases) {
    auto pattern = Pattern::Compile(c.expression, c.ignore_case);
    ASSERT_TRUE(pattern) << c.expression << ": " << pattern.error().message;
    EXPECT_EQ((*pattern)->Matches(c.name), c.matches) << c.expression << " on " << c.name;
  }
}

TEST(Pattern, FaultsInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"(", "unmatched ("},
      {"a)", "unmatched )"},
      {"[ab", "unmatched ["},
      {"[[:alpha:]", "unmatched ["},
      {"a\\", "trailing backslash"},
      {"a{2", "unmatched {"},
  };
  for (const auto& [expression, why] : cases) {
    auto pattern = Pattern::Compile(expression, false);
    ASSERT_FALSE(pattern) << expression;
    EXPECT_EQ(pattern.error().message, why) << expression;
  }
  // Faults PCRE2 finds are in its words.
  EXPECT_FALSE(Pattern::Compile("[[:nosuch:]]", false));
}

}  // namespace
}  // namespace ctl
