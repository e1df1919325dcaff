// standin-daemon: a stand-in for the proxy daemon's control API, for the
// end-to-end tests and `make demo`.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "daemon.h"
#include "options.h"
#include "scenario.h"
#include "util/descriptor_table.h"
#include "util/diag.h"

namespace {

// Room for a client's thousand probes in flight, its idle connections and
// curl's, with the daemon's own descriptors.
constexpr long kDescriptorTableSlot = 4096;

[[noreturn]] void Die(const std::string& message) {
  util::WriteErr("standin-daemon: " + message + "\n");
  _exit(2);
}

util::Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return util::Fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Thousands of probe connections at once need more than the usual 1024.
/// The table is grown for them while the process has one thread: grown
/// later, as connections come, each doubling waits for the kernel while the
/// serving threads share the table, and the probes with it.
void PrepareDescriptors() {
  (void)util::RaiseDescriptorLimit();
  (void)util::GrowDescriptorTable(kDescriptorTableSlot);  // a speed-up only
}

/// Ends the process on SIGTERM and, unless ignored, SIGINT. The signals are blocked in every
/// thread (the mask is inherited) and taken here synchronously.
void WatchSignals(sigset_t signals) {
  std::thread([signals] {
    int sig = 0;
    while (sigwait(&signals, &sig) != 0) {
    }
    _exit(0);
  }).detach();
}

/// Ends the process when standard input reaches its end, so a daemon whose
/// starter died does not linger.
void WatchStdin() {
  std::thread([] {
    char buf[256];
    for (;;) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR)) _exit(0);
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      util::WriteOut(standin::kUsage);
      return 0;
    }
  }
  auto options = standin::ParseOptions(args);
  if (!options) Die(options.error().message + "\n" + standin::kUsage);

  standin::Scenario scenario;
  if (!options->scenario_path.empty()) {
    auto text = ReadFile(options->scenario_path);
    if (!text) Die(text.error().message);
    auto parsed = standin::ParseScenario(*text);
    if (!parsed) Die(options->scenario_path + ": " + parsed.error().message);
    scenario = std::move(*parsed);
  }

  PrepareDescriptors();  // before any thread starts
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up is a failed write, not an end
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  // A starter that ignores SIGINT (make demo: Ctrl+C belongs to the program
  // in the same terminal) means it; a blocked signal would still be queued.
  struct sigaction interrupt {};
  if (sigaction(SIGINT, nullptr, &interrupt) == 0 && interrupt.sa_handler != SIG_IGN) {
    sigaddset(&stop, SIGINT);
  }
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  WatchSignals(stop);
  const bool exit_on_stdin_eof = options->exit_on_stdin_eof;

  standin::Daemon daemon(std::move(*options), std::move(scenario));
  auto port = daemon.Bind();
  if (!port) Die(port.error().message);
  util::WriteOut("listening on 127.0.0.1:" + std::to_string(*port) + "\n");
  if (exit_on_stdin_eof) WatchStdin();
  daemon.Serve();
  _exit(0);
}
