#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "util/error.h"

namespace storage {

/// What a read reports, as a NotFound failure, when the bucket or the key
/// is missing.
inline constexpr std::string_view kNotFound = "not found";

/// Record `key` of top-level bucket `bucket`, decoded as a JSON string,
/// read inside the caller's transaction; nothing when the bucket or the
/// key is missing.
[[nodiscard]] util::Result<std::optional<std::string>> FindRecord(const Database& db, std::string_view bucket,
                                                                  std::string_view key);

/// Reads record `key` of top-level bucket `bucket` in one read transaction
/// and decodes it as a JSON string. Creates nothing.
[[nodiscard]] util::Result<std::string> ReadRecord(const Database& db, std::string_view bucket,
                                                   std::string_view key);

/// Stores `text` as a JSON string under `key` of top-level bucket `bucket`
/// in one write transaction, creating the bucket and its codec record on
/// the first write. Returns once the commit is on disk; on failure nothing
/// of it remains.
[[nodiscard]] util::Status WriteRecord(const Database& db, std::string_view bucket, std::string_view key,
                                       std::string_view text);

}  // namespace storage
