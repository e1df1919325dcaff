#pragma once

#include <memory>

#include "api/client.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// PLACEHOLDER for the screen behind "CLI config", so the main menu builds;
/// it goes straight back to LastStep. Its owner replaces this file.
struct Config : Step {
  Config(api::Client& client, std::unique_ptr<Step> last) : Client(client), LastStep(std::move(last)) {}
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

  api::Client& Client;
  std::unique_ptr<Step> LastStep;
};

}  // namespace step
