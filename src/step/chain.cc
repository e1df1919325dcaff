/*
 * Runs owned steps in turn, replacing each only after its Run returns.
 */
#include "step/chain.h"

namespace step {

util::Status RunChain(std::unique_ptr<Step> first) {
  std::unique_ptr<Step> current = std::move(first);
  while (current) {
    current = TRY(current->Run());
  }
  return {};
}

}  // namespace step
