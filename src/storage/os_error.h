#pragma once

#include <string>
#include <string_view>

namespace storage {

/// The system's reason for `err`, in lower case as it appears inside a
/// message ("permission denied", "not a directory").
[[nodiscard]] std::string ErrnoText(int err);

/// "<op> <path>: <reason>", the form of every failed file operation.
[[nodiscard]] std::string OsError(std::string_view op, std::string_view path, int err);

}  // namespace storage
