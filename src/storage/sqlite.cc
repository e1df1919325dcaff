#include "storage/sqlite.h"

#include <utility>

namespace storage {
namespace {

[[nodiscard]] util::Status Check(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return util::Fail(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

util::Result<Database> Database::Open(const std::string& path) { return OpenWith(path, SQLITE_OPEN_READWRITE); }

util::Result<Database> Database::OpenReadOnly(const std::string& path) {
  return OpenWith(path, SQLITE_OPEN_READONLY);
}

util::Result<Database> Database::OpenWith(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);  // a handle comes back even on failure and must be closed
  if (rc != SQLITE_OK) return util::Fail(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  return db;
}

util::Status Database::Exec(const char* sql) const {
  return Check(handle(), sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr));
}

std::string Database::Message() const { return sqlite3_errmsg(handle()); }

util::Status Database::Close() {
  if (!db_) return {};
  sqlite3* db = db_.Release();
  const int rc = sqlite3_close(db);
  if (rc == SQLITE_OK) return {};
  std::string message = sqlite3_errmsg(db);
  // Still open (a statement outlived us): let the engine finish the close
  // when that statement goes, so the handle never leaks.
  (void)sqlite3_close_v2(db);
  return util::Fail(std::move(message));
}

util::Result<Statement> Statement::Prepare(const Database& db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return util::Fail(db.Message());
  return Statement(db.handle(), stmt);
}

util::Status Statement::Bind(int index, std::string_view text) {
  return Check(db_, sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

util::Status Statement::Bind(int index, sqlite3_int64 value) {
  return Check(db_, sqlite3_bind_int64(stmt_.get(), index, value));
}

util::Result<bool> Statement::Step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return util::Fail(sqlite3_errmsg(db_));
}

std::string Statement::Bytes(int index) const {
  // Blob access first, then the size, as the engine asks: it returns the
  // stored bytes whether the column holds text or a blob.
  const void* data = sqlite3_column_blob(stmt_.get(), index);
  const int size = sqlite3_column_bytes(stmt_.get(), index);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool Statement::IsNull(int index) const { return sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL; }

sqlite3_int64 Statement::Int(int index) const { return sqlite3_column_int64(stmt_.get(), index); }

util::Result<Transaction> Transaction::Begin(const Database& db, Kind kind) {
  TRY(db.Exec(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN"));
  return Transaction(&db);
}

void detail::TransactionTraits::Free(const Database* db) {
  // The engine may already have rolled back on its own after an error.
  if (sqlite3_get_autocommit(db->handle()) == 0) (void)db->Exec("ROLLBACK");
}

util::Status Transaction::Commit() {
  TRY(db_.get()->Exec("COMMIT"));
  (void)db_.Release();
  return {};
}

}  // namespace storage

