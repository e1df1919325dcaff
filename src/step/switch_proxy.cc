#include "step/switch_proxy.h"

namespace step {

// PLACEHOLDER: see switch_proxy.h.
util::Result<std::unique_ptr<Step>> SwitchProxy::Run() { return std::move(LastStep); }

}  // namespace step
