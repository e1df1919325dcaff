#pragma once

// The process's one HTTP layer: a few event-loop threads drive every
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
/// capacity, so that a JSON parser (which reads a block past the last byte
/// it needs) can read the body where it lies, without a padded copy.
inline constexpr std::size_t kBodyPadding = 64;

/// The largest whole answer's body. A 100,000-entry proxies listing takes
/// some 25 MB; beyond this the daemon is taken to be broken, and the body
/// is refused rather than grown until a 32-bit address space runs out.
/// The two endless streams are not whole answers and have no such limit.
inline constexpr std::size_t kAnswerMax = std::size_t{64} << 20;

/// Transfers in flight at most, over the whole process; more wait their
/// turn, oldest first. A latency test opens one connection per member at
/// once: 20,000 of them in a second made some 350 MB and had the daemon
/// reset connections. A thousand probes of 300 ms come back within 1.1
/// probe times, while 20,000 members in 20 rounds stay near 40 MB and
/// within what a daemon accepts at once (its listen backlog, often 1,024).
inline constexpr long kMaxInFlight = 1000;

/// An answer read to its end.
struct Answer {
  long Status = 0;
  std::string Body;  // capacity() >= size() + kBodyPadding, the spare bytes zeroed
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
