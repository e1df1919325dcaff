#pragma once

#include <fstream>
#include <string>

namespace testsupport {

/// The size of this process's descriptor table ("FDSize" in
/// /proc/self/status): how many descriptors it holds room for; 0 when
/// unknown.
inline long DescriptorTableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("FDSize:")) return std::stol(line.substr(7));
  }
  return 0;
}

}  // namespace testsupport
