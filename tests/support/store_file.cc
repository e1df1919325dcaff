/*
 * Opens the settings database directly through SQLite, to run statements on it or to list its
 * records as text lines. A lookup of one value goes through the full listing and matches the start
 * of a line. Each call opens and closes its own connection, so nothing is held between calls.
 */
#include "tests/support/store_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace testsupport {

void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

std::vector<std::string> StoredRecords(const std::string& path) {
  std::vector<std::string> lines;
  sqlite3* db = nullptr;
  // Read-only, so a missing file is an error here and is not created.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too.
    sqlite3_close(db);
    return lines;
  }
  // Walks the buckets from the top level (parent 0) down and joins their names: bucket "b" inside
  // "a" with the record k=v gives "a/b k=v".
  const char* sql =
      "WITH RECURSIVE path (id, name) AS ("
      "  SELECT id, name FROM bucket WHERE parent = 0"
      "  UNION ALL SELECT b.id, path.name || '/' || b.name FROM bucket b JOIN path ON b.parent = path.id)"
      " SELECT path.name || ' ' || r.key || '=' || r.value FROM record r JOIN path ON r.bucket = path.id"
      " ORDER BY 1";
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Taking the bytes with their count keeps NUL characters inside a value.
    lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return lines;
}

std::optional<std::string> StoredValue(const std::string& path, const std::string& bucket,
                                       const std::string& key) {
  // A nested bucket's records carry "/" after the top-level name, and keys
  // hold no "=": the prefix names exactly one record.
  const std::string prefix = bucket + " " + key + "=";
  for (const std::string& line : StoredRecords(path)) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace testsupport
