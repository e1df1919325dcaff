#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/unique_handle.h"

namespace testsupport {

/// NUL-terminated copies of argv or environment entries, made before a fork
/// so the child only has to hand them to exec.
class CStringArray {
 public:
  explicit CStringArray(const std::vector<std::string>& items);
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

/// The read and write ends of a pipe, both close-on-exec.
struct Pipe {
  util::UniqueFd read;
  util::UniqueFd write;
};
[[nodiscard]] util::Result<Pipe> MakePipe();

/// In a freshly forked child: undoes what the test process changed about
/// signals (an ignored SIGPIPE would be inherited across exec), closes every
/// descriptor above 2, changes to `cwd` when given and execs. On failure it
/// writes errno to `report_fd` and exits with 127. Async-signal-safe.
[[noreturn]] void ExecChild(const CStringArray& argv, const CStringArray& env,
                            const char* cwd, int report_fd);

/// After the fork, in the parent: reads the child's exec report. Success
/// when the pipe closes without a word (exec went through).
[[nodiscard]] util::Status AwaitExec(Pipe& report, const std::string& program);

/// A started child whose standard input, output and error are pipes.
struct PipedChild {
  pid_t pid = -1;
  util::UniqueFd in;   // write end: the child's standard input
  util::UniqueFd out;  // read end: its standard output
  util::UniqueFd err;  // read end: its standard error
};

/// Forks and execs `argv` with `env` on three pipes; fails when the pipes,
/// the fork or the exec fail (a failed exec's child is reaped).
[[nodiscard]] util::Result<PipedChild> SpawnPiped(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& env);

/// Makes writes to a pipe whose reader is gone fail with EPIPE instead of
/// killing the test process.
void IgnoreSigpipe();

/// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed (CI may
/// run without standard input), so new pipes never land there.
void EnsureStandardDescriptors();

/// Sets O_NONBLOCK on a descriptor.
void SetNonBlocking(int fd);

/// Waits up to `limit` for the child `pid` to end and hands back its wait
/// status; a child still running then is killed and reaped, and nothing is
/// handed back.
[[nodiscard]] std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds limit);

}  // namespace testsupport
