#pragma once

#include <sqlite3.h>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/unique_handle.h"

namespace storage {

class Database;

namespace detail {

struct ConnectionTraits {
  using Handle = sqlite3*;
  static constexpr Handle kNone = nullptr;
  // Closes at once, or, while a statement is still out, once it goes.
  static void Free(sqlite3* db) { (void)sqlite3_close_v2(db); }
};

struct StatementTraits {
  using Handle = sqlite3_stmt*;
  static constexpr Handle kNone = nullptr;
  static void Free(sqlite3_stmt* stmt) { sqlite3_finalize(stmt); }
};

/// An open transaction is "held" as its connection; letting go rolls back.
struct TransactionTraits {
  using Handle = const Database*;
  static constexpr Handle kNone = nullptr;
  static void Free(const Database* db);
};

}  // namespace detail

/// An open SQLite connection, closed when the object goes.
class Database {
 public:
  /// Opens an existing file for reading and writing; nothing is read yet.
  [[nodiscard]] static util::Result<Database> Open(const std::string& path);
  /// Opens an existing file for reading only: the engine never writes to
  /// it, nor to its journal, so a file without write permission, or on a
  /// read-only mount, can be read.
  [[nodiscard]] static util::Result<Database> OpenReadOnly(const std::string& path);

  /// Runs statements whose rows, if any, are not wanted.
  [[nodiscard]] util::Status Exec(const char* sql) const;

  /// The engine's text for the last failure on this connection.
  [[nodiscard]] std::string Message() const;

  [[nodiscard]] sqlite3* handle() const { return db_.get(); }

  /// Closes the connection; a second call does nothing. Every statement
  /// must have been finalized.
  [[nodiscard]] util::Status Close();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  [[nodiscard]] static util::Result<Database> OpenWith(const std::string& path, int flags);

  util::UniqueHandle<detail::ConnectionTraits> db_;
};

/// One prepared statement, finalized when the object goes.
class Statement {
 public:
  [[nodiscard]] static util::Result<Statement> Prepare(const Database& db, const char* sql);

  /// Binds parameter `index` (from 1) as text, or as an integer.
  [[nodiscard]] util::Status Bind(int index, std::string_view text);
  [[nodiscard]] util::Status Bind(int index, sqlite3_int64 value);

  /// Advances: true with a row at hand, false when done.
  [[nodiscard]] util::Result<bool> Step();

  /// Column `index` (from 0) of the current row, as stored bytes.
  [[nodiscard]] std::string Bytes(int index) const;
  [[nodiscard]] bool IsNull(int index) const;
  [[nodiscard]] sqlite3_int64 Int(int index) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_ = nullptr;
  util::UniqueHandle<detail::StatementTraits> stmt_;
};

/// An open transaction, rolled back when the object goes uncommitted, so
/// that no way out of a write leaves part of it behind.
class Transaction {
 public:
  enum class Kind { kRead, kWrite };

  /// A write transaction takes the engine's write lock at once.
  [[nodiscard]] static util::Result<Transaction> Begin(const Database& db, Kind kind);

  /// Makes the writes durable; on failure the destructor rolls them back.
  [[nodiscard]] util::Status Commit();

 private:
  explicit Transaction(const Database* db) : db_(db) {}

  util::UniqueHandle<detail::TransactionTraits> db_;
};

}  // namespace storage
