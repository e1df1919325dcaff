#pragma once

#include <cstdint>
#include <string>

#include "util/error.h"
#include "util/unique_handle.h"

namespace storage {

/// Up to `count` bytes from the start of the open file `fd`.
[[nodiscard]] util::Result<std::string> ReadFileHead(int fd, std::size_t count);

/// The settings file opened by us and held under an exclusive flock(2) for
/// the life of the object. The descriptor is kept open while the database
/// engine works on the same file: closing any descriptor of a file drops the
/// process's POSIX record locks on it, which the engine relies on.
class LockedFile {
 public:
  /// Opens (creating with 0600, never truncating) and locks `path`. While
  /// another open file holds the lock it retries every 50 ms and gives up
  /// with "timeout" after about a second.
  [[nodiscard]] static util::Result<LockedFile> Open(const std::string& path);

  [[nodiscard]] util::Result<std::uint64_t> Size() const;

  /// Up to `count` bytes from the start of the file.
  [[nodiscard]] util::Result<std::string> ReadHead(std::size_t count) const;

  /// Releases the lock and the descriptor; a second call does nothing.
  [[nodiscard]] util::Status Close();

 private:
  explicit LockedFile(int fd) : fd_(fd) {}

  util::UniqueFd fd_;
};

}  // namespace storage
