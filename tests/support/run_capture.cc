/*
 * Runs a command through SpawnPiped and serves its three pipes from a single poll loop, so neither
 * side can block the other with a full pipe. The loop ends when both output pipes reach end of
 * file, not when the process exits; the exit status is collected after that. Passing the deadline
 * inside the loop kills and reaps the child.
 */
#include "tests/support/run_capture.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/spawn.h"

namespace testsupport {
namespace {

/// Appends what is available on `fd` to `into`; closes it at end of file.
void ReadSome(util::UniqueFd& fd, std::string& into) {
  char buf[16384];
  // One read per wake-up: these pipes are blocking, and a second read could hang once the data is
  // used up.
  ssize_t n = read(fd.get(), buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.Reset();
  }
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

util::Result<RunResult> RunCapture(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env, std::string_view input,
                                   std::chrono::milliseconds timeout) {
  if (argv.empty()) return util::Fail("RunCapture: empty argv");
  auto child = SpawnPiped(argv, env);
  if (!child) return std::unexpected(child.error());
  const pid_t pid = child->pid;
  util::UniqueFd& out = child->out;
  util::UniqueFd& err = child->err;

  util::UniqueFd to_child = std::move(child->in);
  if (input.empty()) to_child.Reset();
  // A blocking write of a large input could stall here while the child waits for its own output to
  // be read.
  if (to_child.valid()) SetNonBlocking(to_child.get());
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.valid() || err.valid()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      WaitStatus(pid);
      return util::Fail("RunCapture: " + argv[0] + " did not finish in " +
                        std::to_string(timeout.count()) + " ms");
    }
    pollfd fds[3];
    nfds_t count = 0;
    int out_at = -1, err_at = -1, in_at = -1;
    // Slots are handed out in order, so an index depends on what is still open: with stdout
    // closed, stderr sits at 0. An index of -1 marks a pipe that is not polled this round.
    if (out.valid()) out_at = static_cast<int>(count), fds[count++] = {out.get(), POLLIN, 0};
    if (err.valid()) err_at = static_cast<int>(count), fds[count++] = {err.get(), POLLIN, 0};
    if (to_child.valid()) in_at = static_cast<int>(count), fds[count++] = {to_child.get(), POLLOUT, 0};
    int ready = poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    if (out_at >= 0 && fds[out_at].revents != 0) ReadSome(out, result.out);
    if (err_at >= 0 && fds[err_at].revents != 0) ReadSome(err, result.err);
    if (in_at >= 0 && fds[in_at].revents != 0) {
      ssize_t n = write(to_child.get(), input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // EPIPE: the command stopped reading; what it did not take is dropped.
      if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) to_child.Reset();
    }
  }
  // A child that closed its outputs may still be reading input; without this end of file the wait
  // below might never return.
  to_child.Reset();
  result.status = WaitStatus(pid);
  return result;
}

int ExitCode(const RunResult& result) { return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1; }

}  // namespace testsupport
