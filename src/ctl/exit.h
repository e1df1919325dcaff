#pragma once

#include <expected>
#include <string>

namespace ctl {

/// The program's exit statuses.
enum Exit : int {
  kOk = 0,
  kFailed = 1,       // a refused change, a failed probe, an answer that did not decode, the store
  kUsage = 2,        // a usage error, an unknown group or member
  kNoDaemon = 3,     // the daemon cannot be reached, or refuses a GET
  kInterrupted = 130,  // Ctrl+C or SIGTERM during a latency test
};

/// A failure on its way out: the status and the line for standard error.
struct Failure {
  int Code = kFailed;
  std::string Message;
};

/// A value, or the failure that ends the run with its status.
template <class T>
using Fallible = std::expected<T, Failure>;

[[nodiscard]] inline std::unexpected<Failure> Fail(int code, std::string message) {
  return std::unexpected(Failure{code, std::move(message)});
}

/// Writes "zorvactl: " and the message as one line on standard error;
/// returns its status.
int Report(const Failure& failure);

}  // namespace ctl
