#pragma once

#include <memory>

#include "step/step.h"
#include "util/error.h"

namespace step {

/// Runs `first` and every step it hands on, one after the other in this
/// loop, so any number of screen changes takes neither stack nor memory:
/// each step is gone once it has named the next. Success when a step ends
/// the chain; otherwise the first error, unchanged.
[[nodiscard]] util::Status RunChain(std::unique_ptr<Step> first);

}  // namespace step
