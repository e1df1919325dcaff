#pragma once

#include <string>

#include "util/error.h"

namespace testsupport {

/// The two connection settings as the program stores them.
struct Settings {
  std::string url;
  std::string secret;
};

/// Writes the program's settings store under `home` (the file the program
/// itself reads when HOME is `home`) with the given base URL and secret.
/// Uses the program's own store code in a child process, so the test's
/// environment stays as it is.
[[nodiscard]] util::Status WriteSettings(const std::string& home, const std::string& url,
                                         const std::string& secret);

/// Reads both settings from the store under `home`, the same way.
[[nodiscard]] util::Result<Settings> ReadSettings(const std::string& home);

}  // namespace testsupport
