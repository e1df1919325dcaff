#pragma once

#include <memory>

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

}  // namespace step
