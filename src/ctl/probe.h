#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/context.h"
#include "api/latency_probes.h"
#include "tui/progress_line.h"

namespace ctl {

/// The progress line on standard error while a test's probes run, when
/// that is a terminal, from the first tenth of a second on; the line is
/// cleared at the end, drawn on or not.
inline constexpr tui::ProgressPlace kTestProgress{
    .Fd = 2, .Prompt = {}, .FirstFrame = std::chrono::milliseconds(100), .ClearAlways = true};

/// The outcome of one member's latency probe.
struct Probe {
  enum class State : std::uint8_t { Pending, Answered, Refused, Failed, Canceled };
  std::string_view Name;           // into the listing, which outlives the probes
  State Verdict = State::Pending;  // what the probe came to
  // Failed for want of the daemon: no whole answer, or the secret refused
  // (its Reason then names the URL).
  bool NoDaemon = false;
  std::int32_t Delay = 0;          // Answered: milliseconds
  // Refused: the daemon's verdict, "Error" or "Timeout" (short enough to
  // take no memory of its own); Failed: the request's error text.
  std::string Reason;

  /// "120ms", the daemon's verdict, the error text, or "canceled".
  std::string Label() const;
  bool Answered() const { return Verdict == State::Answered; }
};

/// Probes every name as `options` ask: at most their bound in flight, the
/// next started as one finishes, until all have finished; those `ctx` cuts
/// short, or keeps from starting, are Canceled. `finished`, when given, is
/// called as each probe ends, on the HTTP layer's thread; it must not block.
[[nodiscard]] std::vector<Probe> RunProbes(const api::Client& client, std::span<const std::string_view> names,
                                           const api::ProbeOptions& options, const api::Context& ctx,
                                           const std::function<void()>& finished);

/// The probes fastest first, ties in the given order; after them the rest
/// (no answer: "Error", "Timeout", failures, cancellations) in the given order.
void SortFastestFirst(std::vector<Probe>& probes);

}  // namespace ctl
