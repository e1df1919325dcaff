#pragma once

#include <string>

#include "storage/locked_file.h"
#include "storage/sqlite.h"
#include "util/error.h"

namespace storage {

/// Opens the engine on `file`, already locked, at `path`: an empty file
/// becomes a new empty store; anything else must prove to be a sound store
/// file before the engine may write to it.
[[nodiscard]] util::Result<Database> OpenStoreFile(const LockedFile& file, const std::string& path);

}  // namespace storage
