/*
 * Keeps string records in SQLite as a tree of named buckets, where each bucket row points to its
 * parent's id and each record row belongs to one bucket. Writing finds or creates the top-level
 * bucket, settles its codec marker and then stores the JSON-quoted text, all in one transaction.
 * Reading walks the same path without creating anything and unquotes what it finds. The helpers
 * open no transaction themselves, so their callers decide what is atomic.
 */
#include "storage/bucket.h"

#include <optional>

#include "util/json_string.h"

namespace storage {
namespace {

// Top-level buckets have parent 0; row ids start at 1.
constexpr sqlite3_int64 kTopLevel = 0;

// Every bucket written to holds this nested bucket, naming the encoding of
// its values. Lower case, so it never meets the program's own names.
constexpr std::string_view kCodecBucket = "zorva_codec";
constexpr std::string_view kCodecKey = "codec";
constexpr std::string_view kCodec = "json";

[[nodiscard]] util::Result<std::optional<sqlite3_int64>> FindBucket(const Database& db, sqlite3_int64 parent,
                                                                   std::string_view name) {
  Statement stmt = TRY(Statement::Prepare(db, "SELECT id FROM bucket WHERE parent = ?1 AND name = ?2"));
  TRY(stmt.Bind(1, parent));
  TRY(stmt.Bind(2, name));
  if (!TRY(stmt.Step())) return std::nullopt;
  return stmt.Int(0);
}

// The lookup and the insert are two statements, so they need the caller's write transaction to act
// as one step.
[[nodiscard]] util::Result<sqlite3_int64> EnsureBucket(const Database& db, sqlite3_int64 parent,
                                                      std::string_view name) {
  if (auto found = TRY(FindBucket(db, parent, name))) return *found;
  Statement stmt = TRY(Statement::Prepare(db, "INSERT INTO bucket (parent, name) VALUES (?1, ?2)"));
  TRY(stmt.Bind(1, parent));
  TRY(stmt.Bind(2, name));
  TRY(stmt.Step());
  // SQLite keeps this id per connection, so it must be read before anything else is inserted
  // through `db`.
  return sqlite3_last_insert_rowid(db.handle());
}

[[nodiscard]] util::Result<std::optional<std::string>> GetValue(const Database& db, sqlite3_int64 bucket,
                                                               std::string_view key) {
  Statement stmt = TRY(Statement::Prepare(db, "SELECT value FROM record WHERE bucket = ?1 AND key = ?2"));
  TRY(stmt.Bind(1, bucket));
  TRY(stmt.Bind(2, key));
  if (!TRY(stmt.Step())) return std::nullopt;
  return stmt.Bytes(0);
}

[[nodiscard]] util::Status PutValue(const Database& db, sqlite3_int64 bucket, std::string_view key,
                                    std::string_view value) {
  // In SQLite, OR REPLACE overwrites an earlier value only where a uniqueness constraint covers
  // the bucket and key.
  Statement stmt =
      TRY(Statement::Prepare(db, "INSERT OR REPLACE INTO record (bucket, key, value) VALUES (?1, ?2, ?3)"));
  TRY(stmt.Bind(1, bucket));
  TRY(stmt.Bind(2, key));
  TRY(stmt.Bind(3, value));
  TRY(stmt.Step());
  return {};
}

// With empty tables, a first write to bucket "a" adds row 1 (parent 0, "a") and row 2 (parent 1,
// the codec bucket), then the marker under bucket 2. The marker is stored as bare text, without
// the JSON quotes that record values get.
[[nodiscard]] util::Status EnsureCodec(const Database& db, sqlite3_int64 bucket) {
  const sqlite3_int64 codec_bucket = TRY(EnsureBucket(db, bucket, kCodecBucket));
  const std::optional<std::string> codec = TRY(GetValue(db, codec_bucket, kCodecKey));
  if (!codec) return PutValue(db, codec_bucket, kCodecKey, kCodec);
  if (*codec != kCodec) return util::Fail("the selected codec is incompatible with this bucket");
  return {};
}

}  // namespace

util::Result<std::optional<std::string>> FindRecord(const Database& db, std::string_view bucket,
                                                   std::string_view key) {
  const std::optional<sqlite3_int64> id = TRY(FindBucket(db, kTopLevel, bucket));
  if (!id) return std::nullopt;
  const std::optional<std::string> value = TRY(GetValue(db, *id, key));
  if (!value) return std::nullopt;
  // A stored value that fails to decode is an error, distinct from the empty result for a missing
  // record.
  return std::optional<std::string>(TRY(util::UnquoteJson(*value)));
}

util::Result<std::string> ReadRecord(const Database& db, std::string_view bucket, std::string_view key) {
  // Never committed: a read has nothing to keep, and letting go ends it.
  const Transaction tx = TRY(Transaction::Begin(db, Transaction::Kind::kRead));
  std::optional<std::string> value = TRY(FindRecord(db, bucket, key));
  if (!value) return util::Fail(util::ErrorKind::NotFound, std::string(kNotFound));
  return std::move(*value);
}

util::Status WriteRecord(const Database& db, std::string_view bucket, std::string_view key,
                         std::string_view text) {
  // Encoding comes first, so the write transaction is not held open during it.
  const std::string encoded = util::QuoteJson(text);
  Transaction tx = TRY(Transaction::Begin(db, Transaction::Kind::kWrite));
  const sqlite3_int64 id = TRY(EnsureBucket(db, kTopLevel, bucket));
  // Must precede the put: a bucket marked with another codec fails here, before its record is
  // touched.
  TRY(EnsureCodec(db, id));
  TRY(PutValue(db, id, key, encoded));
  return tx.Commit();
}

}  // namespace storage
