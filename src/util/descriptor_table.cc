#include "util/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace util {
namespace {

std::uint64_t descriptors(rlim_t limit) {
  return limit == RLIM_INFINITY ? kUnlimitedDescriptors : static_cast<std::uint64_t>(limit);
}

}  // namespace

Status GrowDescriptorTable(long slot) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail(std::string("getrlimit: ") + std::strerror(errno));
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= 1) {
    slot = std::min<long>(slot, static_cast<long>(std::min<rlim_t>(limit.rlim_cur - 1, 1 << 30)));
  }
  slot = std::max(slot, 0L);
  // Its own descriptor to duplicate: the standard ones may be closed.
  int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (source < 0) return Fail(std::string("/dev/null: ") + std::strerror(errno));
  // The lowest free descriptor at or above `slot`; the table grows to hold it.
  int copy = ::fcntl(source, F_DUPFD_CLOEXEC, static_cast<int>(slot));
  int error = errno;
  ::close(source);
  if (copy < 0) return Fail("descriptor " + std::to_string(slot) + ": " + std::strerror(error));
  ::close(copy);
  return {};
}

Result<std::uint64_t> RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail(std::string("getrlimit: ") + std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return descriptors(limit.rlim_cur);
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
    raised.rlim_cur = kUnlimitedDescriptors;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return descriptors(limit.rlim_cur);
  }
  rlimit now = limit;
  ::getrlimit(RLIMIT_NOFILE, &now);  // unread, it is taken to be as it was
  return descriptors(now.rlim_cur);
}

}  // namespace util
