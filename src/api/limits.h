#pragma once

// The bounds of the HTTP layer: how many transfers run at once and how
// long a connection may take to open. Apart from http.h so that the
// layer's own parts (the loops, the handshake watch) read them without
// depending on the layer's front.

#include <chrono>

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

}  // namespace api
