#pragma once

// The process's one HTTP layer: a few event-loop threads drive every
// transfer, so any number of requests may be in flight from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/answer.h"
#include "api/limits.h"
#include "api/request.h"
#include "api/stream.h"
#include "util/error.h"

namespace api {

/// Sends `request` and returns at once; `done` is called exactly once.
void Send(Request request, AnswerHandler done);

/// Runs `fn` on the HTTP layer's thread, after what was handed over before.
void RunOnLayer(std::function<void()> fn);

/// Sets the HTTP layer up now rather than at the first request. A program
/// calls it before it starts any thread of its own: the layer grows the
/// descriptor table, and while other threads share the table the kernel
/// waits a grace period to grow it, tens of milliseconds on a busy machine.
/// `in_flight` is the most requests the program keeps in flight at once:
/// a few dozen go out through one loop, whose connections a long-running
/// program then reuses whichever probe comes next, rather than each of
/// several loops slowly gathering idle connections of its own.
void PrepareLayer(std::size_t in_flight = static_cast<std::size_t>(kMaxInFlight));

/// Sends `request` and waits for the whole answer.
[[nodiscard]] util::Result<Answer> Fetch(Request request);

/// Sends `request` and, once the answer's headers have arrived, returns its
/// body as a stream, whatever the status.
[[nodiscard]] util::Result<std::unique_ptr<Stream>> OpenStream(Request request);

}  // namespace api
