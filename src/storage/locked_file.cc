#include "storage/locked_file.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "storage/os_error.h"

namespace storage {
namespace {

constexpr auto kRetryInterval = std::chrono::milliseconds(50);
// One second in all, less the retry that would end after it.
constexpr auto kGiveUpAfter = std::chrono::milliseconds(950);

[[nodiscard]] util::Status LockExclusive(int fd) {
  const auto first = std::chrono::steady_clock::now();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return util::Fail(ErrnoText(err));
    if (std::chrono::steady_clock::now() - first > kGiveUpAfter) return util::Fail("timeout");
    std::this_thread::sleep_for(kRetryInterval);
  }
}

}  // namespace

util::Result<std::string> ReadFileHead(int fd, std::size_t count) {
  std::string head(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, head.data() + got, count - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(ErrnoText(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

util::Result<LockedFile> LockedFile::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return util::Fail(OsError("open", path, errno));
  LockedFile file(fd);  // from here on every way out closes the descriptor
  TRY(LockExclusive(fd));
  return file;
}

util::Result<std::uint64_t> LockedFile::Size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return util::Fail(ErrnoText(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

util::Result<std::string> LockedFile::ReadHead(std::size_t count) const { return ReadFileHead(fd_.get(), count); }

util::Status LockedFile::Close() {
  if (!fd_) return {};
  // The lock belongs to the open file and goes with its last descriptor.
  // close(2) is not retried: the descriptor is gone even when it reports EINTR.
  if (::close(fd_.Release()) != 0) return util::Fail(ErrnoText(errno));
  return {};
}

}  // namespace storage
