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

[[nodiscard]] std::string Foreign(const std::string& path) { return path + " is " + std::string(kForeign); }

[[nodiscard]] std::uint32_t BigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

[[nodiscard]] util::Status CheckSchema(const Database& db, const std::string& foreign) {
  // The engine's statistics tables (after an ANALYZE in the sqlite3 shell)
  // change nothing about the contents.
  Statement stmt = TRY(Statement::Prepare(db,
                                          "SELECT type, name, sql FROM sqlite_schema"
                                          " WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\' ORDER BY name"));
  for (const SchemaEntry& want : kSchema) {
    const bool row = TRY(stmt.Step());
    if (!row || stmt.Bytes(0) != want.type || stmt.Bytes(1) != want.name ||
        stmt.IsNull(2) != !want.sql.has_value() || (want.sql && stmt.Bytes(2) != *want.sql)) {
      return util::Fail(foreign);
    }
  }
  if (TRY(stmt.Step())) return util::Fail(foreign);
  return {};
}

[[nodiscard]] util::Status CheckIntegrity(const Database& db) {
  Statement stmt = TRY(Statement::Prepare(db, "PRAGMA quick_check"));
  if (!TRY(stmt.Step()) || stmt.Bytes(0) != "ok") return util::Fail(sqlite3_errstr(SQLITE_CORRUPT));
  return {};
}

// A write returns only once it is on disk, and a crash mid-write leaves the
// old state, restored from the journal at the next open.
[[nodiscard]] util::Status Configure(const Database& db) {
  TRY(db.Exec("PRAGMA journal_mode = DELETE"));
  TRY(db.Exec("PRAGMA synchronous = FULL"));
  // A sqlite3 shell reading the file blocks writes for a moment only.
  if (int rc = sqlite3_busy_timeout(db.handle(), 1000); rc != SQLITE_OK) return util::Fail(db.Message());
  return {};
}

[[nodiscard]] util::Status CreateSchema(const Database& db) {
  Transaction tx = TRY(Transaction::Begin(db, Transaction::Kind::kWrite));
  TRY(db.Exec(kSetApplicationId));
  TRY(db.Exec(kBucketTable));
  TRY(db.Exec(kRecordTable));
  return tx.Commit();
}

}  // namespace

util::Status CheckHeader(std::string_view head, const std::string& foreign) {
  if (head.size() < kHeaderSize || !head.starts_with(kMagic)) return util::Fail(sqlite3_errstr(SQLITE_NOTADB));
  // Bytes 18 and 19 are 1 for a rollback journal; 2 would be write-ahead logging.
  const bool rollback_journal = head[18] == 1 && head[19] == 1;
  if (BigEndian32(head.substr(68, 4)) != kApplicationId || !rollback_journal) return util::Fail(foreign);
  return {};
}

util::Status CheckContents(const Database& db, const std::string& foreign) {
  TRY(CheckSchema(db, foreign));
  return CheckIntegrity(db);
}

util::Result<Database> OpenStoreFile(const LockedFile& file, const std::string& path) {
  std::uint64_t size = TRY(file.Size());
  // Decided on the raw header alone, so that the engine never replays a
  // journal into, or otherwise writes to, a file that is not ours.
  if (size != 0) TRY(CheckHeader(TRY(file.ReadHead(kHeaderSize)), Foreign(path)));
  Database db = TRY(Database::Open(path));
  if (size != 0) {
    // The first read replays a journal left by a writer that died; when that
    // writer was creating the store, the file is empty again afterwards.
    TRY(db.Exec("SELECT count(*) FROM sqlite_schema"));
    size = TRY(file.Size());
  }
  if (size != 0) TRY(CheckContents(db, Foreign(path)));
  TRY(Configure(db));
  if (size == 0) TRY(CreateSchema(db));
  return db;
}

}  // namespace storage
