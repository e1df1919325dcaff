#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

/// What the command line asks for. Options may stand anywhere; "--" ends
/// them, so a name that starts with "-" can still be given.
struct Args {
  std::string Command;                 // empty with --help or --version alone
  std::vector<std::string> Operands;   // after the command
  bool Help = false;
  bool Version = false;
  bool Json = false;
  bool Names = false;
  bool DryRun = false;
  bool IgnoreCase = false;
  std::optional<std::string> Match;
  std::optional<std::string> Url;
  std::optional<std::uint64_t> Count;
  std::optional<std::string> Level;
  std::optional<std::chrono::milliseconds> MaxTime;  // --max-time; the default when none
  // How a latency test probes; unset, each command's default.
  std::optional<std::size_t> Parallel;
  std::optional<std::int32_t> TimeoutMs;
  std::optional<std::string> ProbeUrl;
  // How best and watch choose.
  std::optional<std::int32_t> ToleranceMs;
  bool OnFailure = false;
  std::optional<int> Samples;
  std::optional<std::chrono::seconds> Every;  // watch: between the rounds' starts
};

}  // namespace ctl
