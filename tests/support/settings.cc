/*
 * Writes and reads the stored settings under a chosen HOME, doing the storage work in a forked
 * child so that the test process keeps its own environment. InChildWithHome runs the work there
 * and sends the outcome through a pipe; the parent reads to end of file, reaps the child and turns
 * the text back into a result.
 */
#include "tests/support/settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/support/spawn.h"

#include "storage/storage.h"

namespace testsupport {
namespace {

util::Result<std::string> WriteStore(const std::string& url, const std::string& secret) {
  auto store = storage::Client::Open();
  if (!store) return std::unexpected(store.error());
  auto wrote = store->SetUrl(url);
  // Tried only if the URL went in, so the first failure is the one reported; the store is closed
  // either way.
  if (wrote) wrote = store->SetSecret(secret);
  store->Close();
  if (!wrote) return std::unexpected(wrote.error());
  return std::string();
}

/// The URL, a NUL byte, and the secret.
util::Result<std::string> ReadStore() {
  auto store = storage::Client::Open();
  if (!store) return std::unexpected(store.error());
  auto url = store->GetUrl();
  auto secret = store->GetSecret();
  store->Close();
  if (!url) return std::unexpected(url.error());
  if (!secret) return std::unexpected(secret.error());
  return *url + '\0' + *secret;
}

/// Runs `work` in a forked child whose HOME is `home`, and hands back what
/// it returned. The child reports one byte ('+' or '-') and then the text.
util::Result<std::string> InChildWithHome(const std::string& home,
                                          const std::function<util::Result<std::string>()>& work) {
  auto report = MakePipe();
  if (!report) return std::unexpected(report.error());
  pid_t pid = fork();
  if (pid < 0) return util::Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    auto result = work();
    std::string message = result ? "+" + *result : "-" + result.error().message;
    std::string_view left = message;
    while (!left.empty()) {
      ssize_t n = write(report->write.get(), left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    // _exit skips the exit handlers and unflushed stdio buffers inherited from the test process,
    // which would otherwise take effect twice.
    _exit(0);
  }
  // While the parent held this end, the read loop would never see end of file.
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
  // Waits only after the pipe is read out: a child blocked on a long message would never exit.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Even an empty result arrives as "+", so no bytes at all means that the child ended before
  // reporting.
  if (message.empty()) {
    return util::Fail("settings store child died (wait status " + std::to_string(status) + ")");
  }
  if (message[0] == '-') return util::Fail(message.substr(1));
  return message.substr(1);
}

}  // namespace

util::Status WriteSettings(const std::string& home, const std::string& url,
                           const std::string& secret) {
  auto done = InChildWithHome(home, [&] { return WriteStore(url, secret); });
  if (!done) return std::unexpected(done.error());
  return {};
}

util::Result<Settings> ReadSettings(const std::string& home) {
  auto both = InChildWithHome(home, [] { return ReadStore(); });
  if (!both) return std::unexpected(both.error());
  // Splits at the first NUL, so a NUL within the secret survives but one in the URL would not.
  std::size_t nul = both->find('\0');
  return Settings{both->substr(0, nul), nul == std::string::npos ? "" : both->substr(nul + 1)};
}

}  // namespace testsupport
