#include "storage/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "storage/bucket.h"
#include "storage/locked_file.h"
#include "storage/location.h"
#include "storage/os_error.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "storage/sqlite.h"
#include "util/unique_handle.h"

namespace storage {
namespace {

// A writer's commit keeps readers out for a moment only.
constexpr int kBusyWaitMs = 1000;

// What the file holds, once its first bytes have shown it may be a store.
util::Result<Snapshot> readStore(const std::string& path, std::string_view head) {
  const std::string foreign(kForeign);
  TRY(CheckHeader(head, foreign));
  const Database db = TRY(Database::OpenReadOnly(path));
  if (sqlite3_busy_timeout(db.handle(), kBusyWaitMs) != SQLITE_OK) return util::Fail(db.Message());
  // Never committed: the read has nothing to keep. The engine holds its
  // shared lock from the first read to the end, so both settings come from
  // the same commit.
  const Transaction tx = TRY(Transaction::Begin(db, Transaction::Kind::kRead));
  TRY(CheckContents(db, foreign));
  Snapshot snapshot;
  snapshot.Url = TRY(FindRecord(db, kSettingsBucket, kUrlKey));
  snapshot.Secret = TRY(FindRecord(db, kSettingsBucket, kSecretKey));
  return snapshot;
}

}  // namespace

util::Result<std::optional<Snapshot>> ReadSnapshot() {
  const Location where = SettingsLocation(std::getenv("HOME"));
  auto unreadable = [&](std::string_view reason) {
    return util::Fail("cannot read the settings store " + where.file + ": " + std::string(reason));
  };
  std::string head;
  {
    // Closed again before the engine opens the file: closing any descriptor
    // of a file drops the process's POSIX locks on it, the engine's too.
    int raw;
    do {
      raw = ::open(where.file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
      if (errno == ENOENT) return std::nullopt;
      return unreadable(ErrnoText(errno));
    }
    const util::UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return unreadable(ErrnoText(errno));
    if (S_ISDIR(st.st_mode)) return unreadable(ErrnoText(EISDIR));
    if (st.st_size == 0) return Snapshot{};
    auto read = ReadFileHead(fd.get(), kHeaderSize);
    if (!read) return unreadable(read.error().message);
    head = std::move(*read);
  }
  auto snapshot = readStore(where.file, head);
  if (!snapshot) return unreadable(snapshot.error().message);
  return std::optional<Snapshot>(std::move(*snapshot));
}

}  // namespace storage
