#pragma once

// The settings store's file read and changed with SQLite directly, as a
// user with the sqlite3 shell would, behind the program's back.

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// Runs `sql` on the file at `path`; a failure is the test's.
void RunSql(const std::string& path, const std::string& sql);

/// Every record of the file at `path` as "bucket/nested key=value", the
/// value as its stored bytes, sorted. A file that cannot be read fails the
/// test and has none.
std::vector<std::string> StoredRecords(const std::string& path);

/// The stored bytes of `key` in the top-level bucket `bucket`; none when the
/// record is missing.
std::optional<std::string> StoredValue(const std::string& path, const std::string& bucket,
                                       const std::string& key);

}  // namespace testsupport
