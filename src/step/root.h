#pragma once

#include <memory>

#include "api/client.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// The main menu: checks the connection and the mode anew every time it is
/// shown, then hands over to the screen the user picks, with a new main
/// menu to come back to.
struct Root : Step {
  explicit Root(api::Client& client) : Client(client) {}
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

  api::Client& Client;
};

}  // namespace step
