#include "tests/support/settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/spawn.h"

#if ZORVA_TESTSUPPORT_HAS_STORAGE
#include "storage/storage.h"
#endif

namespace testsupport {
namespace {

#if ZORVA_TESTSUPPORT_HAS_STORAGE
util::Status WriteStore(const std::string& url, const std::string& secret) {
  auto store = storage::Client::Open();
  if (!store) return std::unexpected(store.error());
  auto wrote = store->SetUrl(url);
  if (wrote) wrote = store->SetSecret(secret);
  store->Close();
  return wrote;
}
#else
util::Status WriteStore(const std::string&, const std::string&) {
  return util::Fail("the test support library was built without the settings store");
}
#endif

}  // namespace

util::Status WriteSettings(const std::string& home, const std::string& url,
                           const std::string& secret) {
  auto report = MakePipe();
  if (!report) return std::unexpected(report.error());
  pid_t pid = fork();
  if (pid < 0) return util::Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    auto wrote = WriteStore(url, secret);
    if (!wrote) {
      const std::string& message = wrote.error().message;
      ssize_t ignored = write(report->write.get(), message.data(), message.size());
      (void)ignored;
      _exit(1);
    }
    _exit(0);
  }
  report->write.Reset();
  std::string message;
  char buf[4096];
  for (;;) {
    ssize_t n = read(report->read.get(), buf, sizeof buf);
    if (n > 0) {
      message.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!message.empty()) return util::Fail(message);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return util::Fail("WriteSettings: the writer died (status " + std::to_string(status) + ")");
  }
  return {};
}

}  // namespace testsupport
