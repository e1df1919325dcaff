#pragma once

// The fuzz targets. Each takes arbitrary bytes and checks what must hold for
// them; memory faults and undefined behaviour are the sanitizers' to catch.
// libFuzzer drives each through fuzz_main.cc, and fuzz_regressions_test feeds
// them the kept inputs in every build.

#include <span>
#include <string_view>

#include "util/error.h"

namespace fuzz {

/// Checks one input; fails with a description of the first property that
/// did not hold.
using Entry = util::Status (*)(std::string_view input);

/// A fuzz target: the name of its binary (fuzz_<name>) and of its folders
/// under corpus/ and regressions/, and its entry point.
struct Target {
  std::string_view name;
  Entry entry;
};

// Record decoders from arbitrary bytes, and the display forms of what they
// decoded.
[[nodiscard]] util::Status CheckDecodeConfig(std::string_view input);
[[nodiscard]] util::Status CheckDecodeProxies(std::string_view input);
[[nodiscard]] util::Status CheckDecodeLatency(std::string_view input);
[[nodiscard]] util::Status CheckDecodeTraffic(std::string_view input);
[[nodiscard]] util::Status CheckDecodeLog(std::string_view input);
// The token decoders of single values and the byte and latency texts.
[[nodiscard]] util::Status CheckTokens(std::string_view input);
// URL parsing and writing: the written form parses again to itself.
[[nodiscard]] util::Status CheckUrl(std::string_view input);
// The JSON string writer read back by the settings store's reader.
[[nodiscard]] util::Status CheckJsonString(std::string_view input);
// The stream line reader under arbitrary chunking.
[[nodiscard]] util::Status CheckLineReader(std::string_view input);

/// Every target, by name.
std::span<const Target> Targets();

}  // namespace fuzz
