#pragma once

// The process's one HTTP layer: a single event-loop thread drives every
// transfer, so any number of requests may be in flight from any thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/request.h"
#include "api/stream.h"
#include "util/error.h"

namespace api {

/// Zeroed bytes every whole answer's body holds past its end, within its
/// capacity, so that a JSON parser can read the body where it lies.
inline constexpr std::size_t kBodyPadding = 64;

/// An answer read to its end.
struct Answer {
  long Status = 0;
  std::string Body;  // followed by kBodyPadding spare bytes
  /// Set when the body broke off part way; Body then holds what arrived.
  std::optional<util::Error> BodyError;
};

/// Receives the outcome of a request, on the HTTP layer's thread; must not
/// block.
using AnswerHandler = std::function<void(util::Result<Answer>)>;

/// Sends `request` and returns at once; `done` is called exactly once.
void Send(Request request, AnswerHandler done);

/// Runs `fn` on the HTTP layer's thread, after what was handed over before.
void RunOnLayer(std::function<void()> fn);

/// Sends `request` and waits for the whole answer.
[[nodiscard]] util::Result<Answer> Fetch(Request request);

/// Sends `request` and, once the answer's headers have arrived, returns its
/// body as a stream, whatever the status.
[[nodiscard]] util::Result<std::unique_ptr<Stream>> OpenStream(Request request);

}  // namespace api
