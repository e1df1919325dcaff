#include "step/chain.h"

namespace step {

util::Status RunChain(std::unique_ptr<Step> first) {
  std::unique_ptr<Step> current = std::move(first);
  while (current) {
    auto next = current->Run();
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
  return {};
}

}  // namespace step
