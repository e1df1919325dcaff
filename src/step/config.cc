#include "step/config.h"

namespace step {

// PLACEHOLDER: see config.h.
util::Result<std::unique_ptr<Step>> Config::Run() { return std::move(LastStep); }

}  // namespace step
