// libFuzzer's entry for one target, named by ZORVA_FUZZ_TARGET when built.
// A failed property aborts, so libFuzzer keeps the input as a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/targets.h"
#include "util/diag.h"

namespace {

fuzz::Entry FindEntry() {
  for (const fuzz::Target& target : fuzz::Targets()) {
    if (target.name == ZORVA_FUZZ_TARGET) return target.entry;
  }
  util::WriteErr("fuzz: no target named " ZORVA_FUZZ_TARGET "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::Entry entry = FindEntry();
  const util::Status status = entry(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!status) {
    util::WriteErr("fuzz: " ZORVA_FUZZ_TARGET ": " + status.error().message + "\n");
    std::abort();
  }
  return 0;
}
