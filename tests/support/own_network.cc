#include "tests/support/own_network.h"

#include <sys/wait.h>

#include "tests/support/paths.h"
#include "tests/support/run_capture.h"

namespace testsupport {
namespace {

// The default address is 127.0.0.1:9090. A first start reaches for it, so
// it runs in a user and network namespace of its own (with a process
// namespace, so whatever it started ends with it), where that address is a
// stand-in daemon's started there: what listens on this machine takes no
// part. The script gets the daemon, a directory for its announcement, then
// the program and its arguments.
constexpr const char* kOwnNetwork = R"(PATH=$PATH:/usr/sbin:/sbin
ip link set lo up || exit 125
daemon=$0 ready=$1/daemon.out
shift
: >"$ready"  # there before the daemon's own redirection makes it, for grep
"$daemon" --port 9090 </dev/null >"$ready" 2>&1 &
until grep -q '^listening on 127.0.0.1:9090$' "$ready"; do
  kill -0 $! 2>/dev/null || { cat "$ready" >&2; exit 125; }
  sleep 0.01
done
"$@")";

}  // namespace

std::optional<std::vector<std::string>> OwnNetwork(const std::string& dir, std::string& why) {
  const std::vector<std::string> unshare = {"unshare", "--user", "--map-root-user", "--net",
                                            "--pid", "--kill-child"};
  std::vector<std::string> probe = unshare;
  probe.insert(probe.end(), {"/bin/sh", "-c", "PATH=$PATH:/usr/sbin:/sbin; ip link set lo up"});
  auto tried = RunCapture(probe, ProgramEnv(dir), "");
  if (!tried || !WIFEXITED(tried->status) || WEXITSTATUS(tried->status) != 0) {
    why = tried ? tried->err : tried.error().message;
    return std::nullopt;
  }
  std::vector<std::string> wrapper = unshare;
  wrapper.insert(wrapper.end(),
                 {"/bin/sh", "-c", kOwnNetwork, StandinDaemonPath(), dir});
  return wrapper;
}

}  // namespace testsupport
