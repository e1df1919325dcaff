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
  auto stmt = Statement::Prepare(db, "SELECT id FROM bucket WHERE parent = ?1 AND name = ?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->Bind(1, parent); !ok) return std::unexpected(ok.error());
  if (auto ok = stmt->Bind(2, name); !ok) return std::unexpected(ok.error());
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return stmt->Int(0);
}

[[nodiscard]] util::Result<sqlite3_int64> EnsureBucket(const Database& db, sqlite3_int64 parent,
                                                      std::string_view name) {
  auto found = FindBucket(db, parent, name);
  if (!found) return std::unexpected(found.error());
  if (*found) return **found;
  auto stmt = Statement::Prepare(db, "INSERT INTO bucket (parent, name) VALUES (?1, ?2)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->Bind(1, parent); !ok) return std::unexpected(ok.error());
  if (auto ok = stmt->Bind(2, name); !ok) return std::unexpected(ok.error());
  if (auto done = stmt->Step(); !done) return std::unexpected(done.error());
  return sqlite3_last_insert_rowid(db.handle());
}

[[nodiscard]] util::Result<std::optional<std::string>> GetValue(const Database& db, sqlite3_int64 bucket,
                                                               std::string_view key) {
  auto stmt = Statement::Prepare(db, "SELECT value FROM record WHERE bucket = ?1 AND key = ?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->Bind(1, bucket); !ok) return std::unexpected(ok.error());
  if (auto ok = stmt->Bind(2, key); !ok) return std::unexpected(ok.error());
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return stmt->Bytes(0);
}

[[nodiscard]] util::Status PutValue(const Database& db, sqlite3_int64 bucket, std::string_view key,
                                    std::string_view value) {
  auto stmt = Statement::Prepare(db, "INSERT OR REPLACE INTO record (bucket, key, value) VALUES (?1, ?2, ?3)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->Bind(1, bucket); !ok) return ok;
  if (auto ok = stmt->Bind(2, key); !ok) return ok;
  if (auto ok = stmt->Bind(3, value); !ok) return ok;
  if (auto done = stmt->Step(); !done) return std::unexpected(done.error());
  return {};
}

[[nodiscard]] util::Status EnsureCodec(const Database& db, sqlite3_int64 bucket) {
  auto codec_bucket = EnsureBucket(db, bucket, kCodecBucket);
  if (!codec_bucket) return std::unexpected(codec_bucket.error());
  auto codec = GetValue(db, *codec_bucket, kCodecKey);
  if (!codec) return std::unexpected(codec.error());
  if (!*codec) return PutValue(db, *codec_bucket, kCodecKey, kCodec);
  if (**codec != kCodec) return util::Fail("the selected codec is incompatible with this bucket");
  return {};
}

}  // namespace

util::Result<std::string> ReadRecord(const Database& db, std::string_view bucket, std::string_view key) {
  // Never committed: a read has nothing to keep, and letting go ends it.
  auto tx = Transaction::Begin(db, Transaction::Kind::kRead);
  if (!tx) return std::unexpected(tx.error());
  auto id = FindBucket(db, kTopLevel, bucket);
  if (!id) return std::unexpected(id.error());
  if (!*id) return util::Fail(std::string(kNotFound));
  auto value = GetValue(db, **id, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return util::Fail(std::string(kNotFound));
  return util::UnquoteJson(**value);
}

util::Status WriteRecord(const Database& db, std::string_view bucket, std::string_view key,
                         std::string_view text) {
  const std::string encoded = util::QuoteJson(text);
  auto tx = Transaction::Begin(db, Transaction::Kind::kWrite);
  if (!tx) return std::unexpected(tx.error());
  auto id = EnsureBucket(db, kTopLevel, bucket);
  if (!id) return std::unexpected(id.error());
  if (auto codec = EnsureCodec(db, *id); !codec) return codec;
  if (auto put = PutValue(db, *id, key, encoded); !put) return put;
  return tx->Commit();
}

}  // namespace storage
