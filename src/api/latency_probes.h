#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/context.h"
#include "model/figures.h"
#include "util/error.h"

namespace api {

/// How a run of probes asks: the daemon's time limit on each probe
/// (milliseconds), the address it measures by, and how many probes are in
/// flight at most (no more than the HTTP layer's kMaxInFlight, at least one).
struct ProbeOptions {
  std::int32_t TimeoutMs = 0;
  std::string Url;
  std::size_t InFlight = 0;
};

/// What the interactive latency test asks: kProbeTimeoutMs, ProbeUrl() and
/// kMaxInFlight.
[[nodiscard]] ProbeOptions InteractiveProbeOptions();

/// What the caller makes of one name's probe: none, or the error to keep.
/// Called once per started probe with the name's index, on the HTTP
/// layer's thread; must not block.
using ProbeOutcome = std::function<util::Status(std::size_t index, util::Result<model::ProbeDelay> outcome)>;

/// Probes the latency of each of `names` in turn, as GetLatency does but
/// as `options` ask, with at most its bound started at once: the next
/// starts as one finishes, and a name waiting for its turn costs nothing
/// but its view, its request made only as it starts. A failing probe does
/// not stop the others. Once `ctx` is cancelled no more start and those in
/// flight end cancelled; the names not started get no outcome. Returns when
/// every started probe has been handed to `outcome`: the first error that
/// returned (first in time), else none. `names` must stay whole until then.
[[nodiscard]] util::Status ProbeLatencies(const Client& client, const Context& ctx,
                                          std::span<const std::string_view> names, const ProbeOptions& options,
                                          const ProbeOutcome& outcome);

}  // namespace api
