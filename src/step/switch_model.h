#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "model/type.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// The rows of the mode switch, "global", "rule", "direct": the current
/// mode's text carries the good mark right after it. No mode, no mark.
std::vector<std::string> modeRows(std::optional<model::ProxyMode> current);

/// The screen behind "Proxy Type": shows the three proxy modes, the
/// current one marked, and sets the one the user picks.
struct SwitchMode : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;
};

}  // namespace step
