#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace storage {

/// Where the settings file lives: the directory to create (empty when the
/// file is addressed relative to the working directory) and the file itself.
struct Location {
  std::string dir;
  std::string file;
};

/// The lexically shortest path naming the same file as `path`: repeated
/// slashes, "." elements and trailing slashes go, and ".." eats the element
/// before it ("/.." is "/"). An empty path is ".".
[[nodiscard]] std::string CleanPath(std::string_view path);

/// The settings file for the home directory `home` (null or empty: none).
[[nodiscard]] Location SettingsLocation(const char* home);

/// Creates `dir` and every missing parent with mode 0777 (the umask applies).
/// Existing directories are used as they are.
[[nodiscard]] util::Status MakeDirs(const std::string& dir);

}  // namespace storage
