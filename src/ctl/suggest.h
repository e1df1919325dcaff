#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctl/exit.h"

namespace ctl {

/// `name` between double quotes, as the failures name a group or a member.
[[nodiscard]] std::string Quoted(std::string_view name);

/// `unknown` for a name that is not there, with up to three of `names`
/// that hold `typed`, ignoring case, suggested: when there are any, the
/// failure's own line is written at once and "did you mean "a" or "b"?"
/// is the line left to report.
[[nodiscard]] Failure WithSuggestions(Failure unknown, const std::vector<std::string_view>& names,
                                      std::string_view typed);

}  // namespace ctl
