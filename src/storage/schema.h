#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/locked_file.h"
#include "storage/sqlite.h"
#include "util/error.h"

namespace storage {

/// How many bytes of a file's start CheckHeader reads.
inline constexpr std::size_t kHeaderSize = 100;

/// What a file is that SQLite reads but that holds no settings store.
inline constexpr std::string_view kForeign = "not a zorva-cli settings file";

/// Whether a file whose first bytes are `head` may be a store: SQLite's
/// format, marked as ours, with a rollback journal. A file of SQLite's
/// that is not ours fails with `foreign`.
[[nodiscard]] util::Status CheckHeader(std::string_view head, const std::string& foreign);

/// Whether the open store holds exactly the store's tables and is sound;
/// other tables fail with `foreign`.
[[nodiscard]] util::Status CheckContents(const Database& db, const std::string& foreign);

/// Opens the engine on `file`, already locked, at `path`: an empty file
/// becomes a new empty store; anything else must prove to be a sound store
/// file before the engine may write to it.
[[nodiscard]] util::Result<Database> OpenStoreFile(const LockedFile& file, const std::string& path);

}  // namespace storage
