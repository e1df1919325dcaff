#pragma once

#include <string>
#include <vector>

#include "ctl/args.h"
#include "util/error.h"

namespace ctl {

/// The arguments after the program's name, or the usage error's text.
/// Besides the spelling of each option this checks that the command
/// exists, takes the options given and gets the right number of operands.
[[nodiscard]] util::Result<Args> ParseArgs(const std::vector<std::string>& argv);

}  // namespace ctl
