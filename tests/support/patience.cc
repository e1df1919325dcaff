#include "tests/support/patience.h"

#include "tests/support/paths.h"

namespace testsupport {
namespace {

// Emulated code runs several times slower, and a starting emulator slower
// still.
constexpr int kEmulationFactor = 10;

}  // namespace

std::chrono::milliseconds Patience(Wait kind) {
  std::chrono::milliseconds native{5'000};
  if (kind == Wait::Start) native = std::chrono::seconds(10);
  if (kind == Wait::Big) native = std::chrono::seconds(30);
  return ProgramUnderEmulation() ? native * kEmulationFactor : native;
}

}  // namespace testsupport
