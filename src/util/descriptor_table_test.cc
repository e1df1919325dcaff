#include "util/descriptor_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/support/descriptor_table_size.h"

namespace util {
namespace {

// Runs `child` in a child process, whose descriptor table and limit are its
// own; returns its exit status, or -1 when it did not exit. Status 3: the
// table it inherited is larger than the case can grow it.
int InChild(const std::function<int()>& child) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// No descriptor from `from` to `to` is open.
bool NoneOpenFrom(int from, int to) {
  for (int fd = from; fd <= to; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) return false;
  }
  return true;
}

TEST(DescriptorTableTest, GrowsToHoldTheSlotAndLeavesNothingOpen) {
  int status = InChild([] {
    rlimit limit{1024, 1024};  // the usual soft limit, so that the slot fits
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    if (testsupport::DescriptorTableSize() > 600) return 3;
    if (!GrowDescriptorTable(600)) return 4;
    if (testsupport::DescriptorTableSize() <= 600) return 5;
    return NoneOpenFrom(600, 1023) ? 0 : 6;
  });
  if (status == 3) GTEST_SKIP() << "the table inherited is larger already";
  EXPECT_EQ(status, 0);
}

TEST(DescriptorTableTest, ASlotBeyondTheSoftLimitGrowsToTheLimit) {
  int status = InChild([] {
    rlimit limit{200, 200};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    if (!GrowDescriptorTable(100'000)) return 4;
    if (testsupport::DescriptorTableSize() < 200) return 5;
    return NoneOpenFrom(100, 199) ? 0 : 6;
  });
  EXPECT_EQ(status, 0);
}

TEST(DescriptorTableTest, RaisesTheSoftLimitToTheHardOne) {
  int status = InChild([] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    if (limit.rlim_max == RLIM_INFINITY) limit.rlim_max = kUnlimitedDescriptors;  // lowering it is allowed
    if (limit.rlim_max < 200) return 3;
    limit.rlim_cur = 100;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    // Raised, then left as it is.
    for (int round = 0; round < 2; ++round) {
      auto raised = RaiseDescriptorLimit();
      if (!raised) return 4;
      rlimit now{};
      if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return 2;
      if (now.rlim_cur != limit.rlim_max || *raised != now.rlim_cur) return 5;
    }
    return 0;
  });
  if (status == 3) GTEST_SKIP() << "the hard limit leaves no room to raise";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace util
