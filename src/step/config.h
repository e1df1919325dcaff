#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// The screen behind "CLI config": the user edits the base URL or the
/// secret; the shared connection record takes the new value at once and
/// the settings store keeps it for later starts. Then LastStep runs.
struct Config : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

 private:
  /// Edits the setting named by the chosen item's text; any other text
  /// changes nothing.
  [[nodiscard]] util::Status setConfig(std::string_view item);
};

/// The check of the base URL prompt: the parser's error when `text` is no
/// URL reference, "Unknown url type." when it is not shaped like a base URL.
[[nodiscard]] util::Status ValidateUrl(const std::string& text);

}  // namespace step
