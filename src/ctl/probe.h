#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/context.h"

namespace ctl {

/// The outcome of one member's latency probe.
struct Probe {
  enum class State { Pending, Answered, Unavailable, TimedOut, Failed, Canceled };
  std::string Name;
  State Outcome = State::Pending;
  std::int32_t Delay = 0;  // Answered: milliseconds
  std::string Error;       // Failed: the request's error text

  /// "120ms", "Error" (the daemon's 503), "Timeout" (its 504), the error
  /// text, or "canceled".
  std::string Label() const;
  bool Answered() const { return Outcome == State::Answered; }
};

/// Called now and then while probes run, with how many have finished.
using ProgressTick = std::function<void(std::size_t done, std::chrono::steady_clock::duration elapsed)>;

/// Probes every name at once, as the interactive latency test does (the
/// HTTP layer keeps its bound on requests in flight), until all have
/// finished; those `ctx` cuts short are Canceled. `tick`, when given, is
/// called about ten times a second on this thread.
[[nodiscard]] std::vector<Probe> RunProbes(const api::Client& client, const std::vector<std::string_view>& names,
                                           const api::Context& ctx, const ProgressTick& tick);

/// The probes fastest first, ties in the given order; after them the rest
/// (no answer: "Error", "Timeout", failures, cancellations) in the given order.
void SortFastestFirst(std::vector<Probe>& probes);

}  // namespace ctl
