/*
 * Opens the settings store under its file lock and reads or writes the records in it. Opening goes
 * in a fixed order: directories, file lock, engine and schema check, then the version record; a
 * failing step returns its error, and what was acquired before it is released by destructors. The
 * getters, setters and CheckKey share one bucket and go through ReadRecord and WriteRecord, where
 * the error kind NotFound tells a missing record from one that cannot be read.
 */
#include "storage/storage.h"

#include <cstdlib>

#include "storage/bucket.h"
#include "storage/location.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "util/diag.h"

namespace storage {
namespace {

// The version of the record layout, kept in a top-level bucket of its own.
constexpr std::string_view kVersionBucket = "zorva_store";
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kVersion = "2.0.0";

}  // namespace

util::Result<Client> Client::Open() {
  const Location where = SettingsLocation(std::getenv("HOME"));
  // An empty directory means the file lies in the working directory, so there is nothing to
  // create.
  if (!where.dir.empty()) TRY(MakeDirs(where.dir));
  return OpenFile(TRY(LockedFile::Open(where.file)), where.file);
}

util::Result<Client> Client::OpenFile(LockedFile file, const std::string& path) {
  Database db = TRY(OpenStoreFile(file, path));
  // The client owns lock and engine from here on, so if ensureVersion fails its destructor closes
  // both in the right order.
  Client client(std::move(file), std::move(db));
  TRY(client.ensureVersion());
  return client;
}

Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    // Moving the members alone would replace file_ first and let go of the old lock while the old
    // engine is still open.
    Close();
    file_ = std::move(other.file_);
    db_ = std::move(other.db_);
  }
  return *this;
}

Client::~Client() { Close(); }

util::Result<std::string> Client::GetUrl() const { return ReadRecord(db_, kSettingsBucket, kUrlKey); }

util::Status Client::SetUrl(std::string_view url) { return WriteRecord(db_, kSettingsBucket, kUrlKey, url); }

util::Result<std::string> Client::GetSecret() const { return ReadRecord(db_, kSettingsBucket, kSecretKey); }

util::Status Client::SetSecret(std::string_view secret) { return WriteRecord(db_, kSettingsBucket, kSecretKey, secret); }

util::Status Client::CheckKey(std::string_view key, std::string_view def) {
  auto stored = ReadRecord(db_, kSettingsBucket, key);
  if (stored) return {};
  if (stored.error().kind != util::ErrorKind::NotFound) return std::unexpected(stored.error());
  return WriteRecord(db_, kSettingsBucket, key, def);
}

void Client::Close() {
  // The engine first: our descriptor keeps its record locks alive until then.
  if (auto closed = db_.Close(); !closed) util::Diagnostic(closed.error().message);
  if (auto closed = file_.Close(); !closed) util::Diagnostic(closed.error().message);
}

util::Status Client::ensureVersion() {
  auto version = ReadRecord(db_, kVersionBucket, kVersionKey);
  // A version that is present but empty is written again, just like a missing one.
  if (version && !version->empty()) return {};
  if (!version && version.error().kind != util::ErrorKind::NotFound) return std::unexpected(version.error());
  return WriteRecord(db_, kVersionBucket, kVersionKey, kVersion);
}

}  // namespace storage
