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
void PrepareLayer();

/// Sends `request` and waits for the whole answer.
[[nodiscard]] util::Result<Answer> Fetch(Request request);

/// Sends `request` and, once the answer's headers have arrived, returns its
/// body as a stream, whatever the status.
[[nodiscard]] util::Result<std::unique_ptr<Stream>> OpenStream(Request request);

}  // namespace api
