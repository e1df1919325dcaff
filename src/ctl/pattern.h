#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace ctl {

/// A compiled --match expression: POSIX extended syntax, characters of
/// UTF-8 and case folded by Unicode's tables, with no locale needed.
class Pattern {
 public:
  // The expression's fault in words when it does not compile.
  [[nodiscard]] static util::Result<std::unique_ptr<Pattern>> Compile(std::string_view expression,
                                                                      bool ignore_case);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  [[nodiscard]] bool Matches(std::string_view name) const;

 private:
  Pattern() = default;
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_data_8* match_ = nullptr;
};

// `ere` written in PCRE2's syntax, matching the same names.
[[nodiscard]] util::Result<std::string> TranslateExtended(std::string_view ere);

}  // namespace ctl
