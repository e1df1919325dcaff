/*
 * Starts and measures processes for the benchmarks: the program on a pseudo-terminal, a command
 * timed from launch to exit, and a process's memory read from Linux's /proc. Nothing is kept
 * between calls, and failures come back as the error of a util::Result. The memory readers need a
 * process that is still running, since one that has exited no longer has the Vm lines they look
 * for.
 */
#include "support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <optional>

#include "tests/support/ansi.h"
#include "tests/support/paths.h"
#include "tests/support/run_capture.h"

namespace bench {

util::Result<testsupport::PtySession> StartProgram(const std::string& home, const Launch& launch) {
  testsupport::PtySession::Options options;
  if (launch.shell.empty()) {
    options.argv = {testsupport::ZorvaCliPath()};
  } else {
    // sh -c hands the argument after the command line over as $0, so the path reaches the shell
    // without being quoted into the command.
    options.argv = {"/bin/sh", "-c", launch.shell, testsupport::ZorvaCliPath()};
  }
  options.env = testsupport::ProgramEnv(home);
  options.separate_stderr = launch.separate_stderr;
  return testsupport::PtySession::Start(options);
}

bool HoldsFullMainMenu(std::string_view output, std::size_t from) {
  // substr throws when its start is past the end, so `from` is capped; a start beyond the output
  // leaves an empty text and the answer is false.
  const std::string plain = testsupport::StripAnsi(output.substr(std::min(from, output.size())));
  std::size_t at = 0;
  for (std::string_view part : {"Use the arrow keys to navigate:", "Function Select: ", "Proxy Type",
                                "Select Proxy", "Realtime Traffic", "Proxy Log", "CLI config", "Exit"}) {
    // Searching on from behind the last match makes the order count, not just the presence of each
    // part.
    at = plain.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

util::Result<double> TimeCommand(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  auto run = testsupport::RunCapture(argv, testsupport::ProgramEnv("/nonexistent"), "", kPatience);
  if (!run) return std::unexpected(run.error());
  const double took = Seconds(Clock::now() - start);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; a command
  // killed by a signal fails here too.
  if (!WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) {
    return util::Fail(argv.front() + " failed: " + run->err);
  }
  return took;
}

util::Result<double> PeakResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:"))
      return std::strtod(line.c_str() + 6, nullptr) * 1024;  // "VmHWM:   1234 kB"
  }
  return util::Fail("no VmHWM for process " + std::to_string(pid));
}

namespace {

// The value in kB of the line starting with `key` in a /proc file, in bytes.
std::optional<double> ProcField(const std::string& path, std::string_view key) {
  // A file that cannot be opened yields no lines, so it ends as nullopt just like a missing key.
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // strtod skips the blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048 * 1024 =
    // 2097152.
    if (line.starts_with(key)) return std::strtod(line.c_str() + key.size(), nullptr) * 1024;
  }
  return std::nullopt;
}

}  // namespace

util::Result<Memory> MemoryOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Memory memory;
  const auto peak = ProcField(proc + "/status", "VmHWM:");
  const auto address_space = ProcField(proc + "/status", "VmPeak:");
  const auto resident = ProcField(proc + "/status", "VmRSS:");
  const auto anonymous = ProcField(proc + "/status", "RssAnon:");
  const auto pss = ProcField(proc + "/smaps_rollup", "Pss:");
  const auto pss_anon = ProcField(proc + "/smaps_rollup", "Pss_Anon:");
  // Pss_Anon is not demanded, because older kernels do not write that line; it then counts as 0.
  if (!peak || !address_space || !resident || !anonymous || !pss) return util::Fail("no memory figures for process " + std::to_string(pid));
  memory.peak = *peak;
  memory.address_space = *address_space;
  memory.resident = *resident;
  memory.anonymous = *anonymous;
  memory.pss = *pss;
  memory.pss_anonymous = pss_anon.value_or(0);
  return memory;
}

std::string Describe(const Memory& memory) {
  char text[160];
  std::snprintf(text, sizeof text, "VmHWM %.1f MB, now RSS %.1f MB (anonymous %.1f MB), PSS %.1f MB (anonymous %.1f MB)",
                memory.peak / 1e6, memory.resident / 1e6, memory.anonymous / 1e6, memory.pss / 1e6,
                memory.pss_anonymous / 1e6);
  return text;
}

}  // namespace bench
