#pragma once

#include <memory>
#include <utility>

#include "api/client.h"
#include "util/error.h"

namespace step {

/// One screen. Run shows it, does its work and hands back the step to run
/// next (a null pointer when the program is to end with success), or an
/// error that ends the program through the fatal report.
class Step {
 public:
  virtual ~Step() = default;
  [[nodiscard]] virtual util::Result<std::unique_ptr<Step>> Run() = 0;
};

/// A screen reached from another: it uses the shared connection record
/// (never owns it) and hands on LastStep once its work is done.
struct Screen : Step {
  Screen(api::Client& client, std::unique_ptr<Step> last)
      : Client(client), LastStep(std::move(last)) {}

  api::Client& Client;
  std::unique_ptr<Step> LastStep;
};

}  // namespace step
