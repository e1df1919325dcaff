#pragma once

#include <optional>
#include <string>

#include "util/error.h"

namespace storage {

/// The connection settings as one read of the store found them; a setting
/// the store lacks is empty.
struct Snapshot {
  std::optional<std::string> Url;
  std::optional<std::string> Secret;
};

/// Reads the settings file in one read transaction, without its lock and
/// without writing anything: a prompt that holds the lock elsewhere does
/// not stop it, and a file without write permission or on a read-only
/// mount serves it. Nothing when there is no settings file (nor is one
/// made); an empty file holds no settings. A file that cannot be read
/// fails with "cannot read the settings store <path>: <reason>".
[[nodiscard]] util::Result<std::optional<Snapshot>> ReadSnapshot();

}  // namespace storage
