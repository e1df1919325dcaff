#pragma once

#include <string>
#include <string_view>

#include "storage/locked_file.h"
#include "storage/sqlite.h"
#include "util/error.h"

namespace storage {

/// The open settings store; holds the file lock from Open to Close.
class Client {
 public:
  /// Opens $HOME/.config/zorva/zorva_cli.db (without HOME: zorva_cli.db in
  /// the working directory), creating what is missing, and locks it.
  [[nodiscard]] static util::Result<Client> Open();

  Client(Client&& other) noexcept = default;
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  [[nodiscard]] util::Result<std::string> GetUrl() const;
  [[nodiscard]] util::Status SetUrl(std::string_view url);
  [[nodiscard]] util::Result<std::string> GetSecret() const;
  [[nodiscard]] util::Status SetSecret(std::string_view secret);

  /// Makes sure the setting `key` exists, writing `def` only when it is
  /// missing; a value that is there but unreadable is an error, not missing.
  [[nodiscard]] util::Status CheckKey(std::string_view key, std::string_view def);

  /// Closes the file and releases the lock. A failure becomes a diagnostic
  /// line and is otherwise ignored. A second call does nothing.
  void Close();

 private:
  Client(LockedFile file, Database db) : file_(std::move(file)), db_(std::move(db)) {}

  [[nodiscard]] static util::Result<Client> OpenFile(LockedFile file, const std::string& path);
  [[nodiscard]] util::Status ensureVersion();

  // Declared before db_ so that it is released after it.
  LockedFile file_;
  Database db_;
};

}  // namespace storage
