#include "storage/schema.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace storage {
namespace {

// Buckets form a tree; records belong to one bucket. Names, keys and values
// are text columns so that the sqlite3 shell shows them as they are.
constexpr const char* kBucketTable =
    "CREATE TABLE bucket (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  parent INTEGER NOT NULL,  -- 0 for a top-level bucket, else the enclosing bucket's id\n"
    "  name TEXT NOT NULL,\n"
    "  UNIQUE (parent, name)\n"
    ")";
constexpr const char* kRecordTable =
    "CREATE TABLE record (\n"
    "  bucket INTEGER NOT NULL REFERENCES bucket (id),\n"
    "  key TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  PRIMARY KEY (bucket, key)\n"
    ")";

// "zorv": marks the file as ours in the database header (offset 68), where
// it can be read before the engine touches the file.
constexpr std::uint32_t kApplicationId = 0x7a6f7276;
constexpr const char* kSetApplicationId = "PRAGMA application_id = 2054124150";
static_assert(kApplicationId == 2054124150);

constexpr std::size_t kHeaderSize = 100;
constexpr std::string_view kMagic{"SQLite format 3\0", 16};

struct SchemaEntry {
  std::string_view type;
  std::string_view name;
  std::optional<std::string_view> sql;  // none for the indexes of constraints
};

// What sqlite_schema holds for a store file, ordered by name.
const std::array<SchemaEntry, 4> kSchema = {{
    {"table", "bucket", kBucketTable},
    {"table", "record", kRecordTable},
    {"index", "sqlite_autoindex_bucket_1", std::nullopt},
    {"index", "sqlite_autoindex_record_1", std::nullopt},
}};

[[nodiscard]] std::string Foreign(const std::string& path) {
  return path + " is not a zorva-cli settings file";
}

[[nodiscard]] std::uint32_t BigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Decided on the raw header alone, so that the engine never replays a
// journal into, or otherwise writes to, a file that is not ours.
[[nodiscard]] util::Status CheckHeader(const LockedFile& file, const std::string& path) {
  auto head = file.ReadHead(kHeaderSize);
  if (!head) return std::unexpected(head.error());
  if (head->size() < kHeaderSize || !head->starts_with(kMagic)) return util::Fail(sqlite3_errstr(SQLITE_NOTADB));
  // Bytes 18 and 19 are 1 for a rollback journal; 2 would be write-ahead logging.
  const bool rollback_journal = (*head)[18] == 1 && (*head)[19] == 1;
  if (BigEndian32(std::string_view(*head).substr(68, 4)) != kApplicationId || !rollback_journal) {
    return util::Fail(Foreign(path));
  }
  return {};
}

[[nodiscard]] util::Status CheckSchema(const Database& db, const std::string& path) {
  // The engine's statistics tables (after an ANALYZE in the sqlite3 shell)
  // change nothing about the contents.
  auto stmt = Statement::Prepare(db,
                                 "SELECT type, name, sql FROM sqlite_schema"
                                 " WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\' ORDER BY name");
  if (!stmt) return std::unexpected(stmt.error());
  for (const SchemaEntry& want : kSchema) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row || stmt->Bytes(0) != want.type || stmt->Bytes(1) != want.name ||
        stmt->IsNull(2) != !want.sql.has_value() || (want.sql && stmt->Bytes(2) != *want.sql)) {
      return util::Fail(Foreign(path));
    }
  }
  auto extra = stmt->Step();
  if (!extra) return std::unexpected(extra.error());
  if (*extra) return util::Fail(Foreign(path));
  return {};
}

[[nodiscard]] util::Status CheckIntegrity(const Database& db) {
  auto stmt = Statement::Prepare(db, "PRAGMA quick_check");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row || stmt->Bytes(0) != "ok") return util::Fail(sqlite3_errstr(SQLITE_CORRUPT));
  return {};
}

// A write returns only once it is on disk, and a crash mid-write leaves the
// old state, restored from the journal at the next open.
[[nodiscard]] util::Status Configure(const Database& db) {
  if (auto ok = db.Exec("PRAGMA journal_mode = DELETE"); !ok) return ok;
  if (auto ok = db.Exec("PRAGMA synchronous = FULL"); !ok) return ok;
  // A sqlite3 shell reading the file blocks writes for a moment only.
  if (int rc = sqlite3_busy_timeout(db.handle(), 1000); rc != SQLITE_OK) return util::Fail(db.Message());
  return {};
}

[[nodiscard]] util::Status CreateSchema(const Database& db) {
  auto tx = Transaction::Begin(db, Transaction::Kind::kWrite);
  if (!tx) return std::unexpected(tx.error());
  if (auto ok = db.Exec(kSetApplicationId); !ok) return ok;
  if (auto ok = db.Exec(kBucketTable); !ok) return ok;
  if (auto ok = db.Exec(kRecordTable); !ok) return ok;
  return tx->Commit();
}

}  // namespace

util::Result<Database> OpenStoreFile(const LockedFile& file, const std::string& path) {
  auto size = file.Size();
  if (!size) return std::unexpected(size.error());
  if (*size != 0) {
    if (auto ok = CheckHeader(file, path); !ok) return std::unexpected(ok.error());
  }
  auto db = Database::Open(path);
  if (!db) return db;
  if (*size != 0) {
    // The first read replays a journal left by a writer that died; when that
    // writer was creating the store, the file is empty again afterwards.
    if (auto ok = db->Exec("SELECT count(*) FROM sqlite_schema"); !ok) return std::unexpected(ok.error());
    size = file.Size();
    if (!size) return std::unexpected(size.error());
  }
  if (*size != 0) {
    if (auto ok = CheckSchema(*db, path); !ok) return std::unexpected(ok.error());
    if (auto ok = CheckIntegrity(*db); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = Configure(*db); !ok) return std::unexpected(ok.error());
  if (*size == 0) {
    if (auto ok = CreateSchema(*db); !ok) return std::unexpected(ok.error());
  }
  return db;
}

}  // namespace storage
