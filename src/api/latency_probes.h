#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "api/answer.h"
#include "api/client.h"
#include "api/context.h"
#include "model/type.h"
#include "util/error.h"

namespace api {

/// What the caller makes of one name's probe: none, or the error to keep.
/// Called once per started probe with the name's index, on the HTTP
/// layer's thread; must not block.
using ProbeOutcome = std::function<util::Status(std::size_t index, util::Result<model::Latency> outcome)>;

/// Probes the latency of each of `names` in turn, as GetLatency does, with
/// at most kMaxInFlight started at once: the next starts as one finishes,
/// and a name waiting for its turn costs nothing but its view, its request
/// made only as it starts. A failing probe does not stop the others. Once
/// `ctx` is cancelled no more start and those in flight end cancelled; the
/// names not started get no outcome. Returns when every started probe has
/// been handed to `outcome`: the first error that returned (first in
/// time), else none. `names` must stay whole until then.
[[nodiscard]] util::Status ProbeLatencies(const Client& client, const Context& ctx,
                                          std::span<const std::string_view> names, const ProbeOutcome& outcome);

/// What the caller makes of one probe's answer as it came (its status not
/// checked), as ProbeOutcome.
using ProbeAnswer = std::function<util::Status(std::size_t index, util::Result<Answer> answer)>;

/// ProbeLatencies handing over each probe's answer itself, for a caller
/// that reads more of it than the record keeps.
[[nodiscard]] util::Status ProbeLatencies(const Client& client, const Context& ctx,
                                          std::span<const std::string_view> names, const ProbeAnswer& outcome);

}  // namespace api
