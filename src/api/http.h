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
#include "api/request.h"
#include "api/stream.h"
#include "util/error.h"

namespace api {

/// Transfers in flight at most, over the whole process; more wait their
/// turn, oldest first, without a curl handle. A latency test opens one
/// connection per member: 20,000 at once took some 350 MB and had the
/// daemon reset connections. Measured with 20,000 members answered after
/// 300 ms: 250 in flight take 24.8 s (1.03 times their 80 rounds), 500
/// take 12.8 s, 1,000 take 6.6 s (1.11 times 20 rounds) at a 58 MB peak,
/// 2,000 take 5.1 s at 78 MB and 4,000 take 4.1 s at 122 MB: beyond a
/// thousand, opening connections sets the pace and memory only grows.
/// A group of up to a thousand members is still measured all at once.
inline constexpr long kMaxInFlight = 1000;

/// How long each connection a transfer opens (a redirect's too) may take,
/// on clocks of its own: so long to connect, then so long for the TLS
/// handshake; the layer looks at the connections being opened every
/// `Check`. Whatever curl is told is only a backstop past these.
struct ConnectLimits {
  std::chrono::milliseconds Connect{30'000};
  std::chrono::milliseconds Handshake{10'000};
  std::chrono::milliseconds Check{1'000};
};

/// The limits of the connections opened from now on; the programs keep the
/// shipped ones (`ConnectLimits{}`), a test of the limits sets short ones.
void SetConnectLimits(const ConnectLimits& limits);

/// The limits in force.
[[nodiscard]] ConnectLimits CurrentConnectLimits();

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
