#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace api {

/// The cause of a transfer whose TLS handshake took too long.
inline constexpr std::string_view kHandshakeTimeoutCause = "net/http: TLS handshake timeout";

/// A socket curl opened for a connection, and the address it dials.
struct Attempt {
  int socket = -1;
  ino_t inode = 0;   // tells the socket from a later one of the same number
  std::string peer;  // "127.0.0.1 port 443", as curl names a peer
};

/// How far the current request of a transfer has come in opening its
/// connection. A redirect begins anew.
struct Opening {
  std::chrono::steady_clock::time_point began;      // the request began to connect
  std::vector<Attempt> attempts;                    // sockets opened for it
  std::optional<std::chrono::steady_clock::time_point> stood;  // one stood, as first seen
  bool ready = false;    // connected and any handshake done: the request goes out
  bool watched = false;  // among the watch's transfers
};

/// The connections being opened on one loop, each request's on its own
/// clock: so long to connect, then so long for the TLS handshake. curl's
/// connect limit runs from the first request of a chain and covers the
/// handshake too, so the loop looks at them itself, as often as the layer's
/// ConnectLimits say; curl's is only a backstop past both.
class HandshakeWatch {
 public:
  /// The opening of the transfer `id`, or null once it is gone.
  using Find = std::function<Opening*(std::uint64_t id)>;

  /// A transfer that ran out of time, and why.
  struct Late {
    std::uint64_t id;
    std::string cause;
  };

  /// Watches the connection the current request of transfer `id` opens,
  /// from now, `opening` begun anew: called as a transfer starts and as it
  /// follows a redirect.
  void Add(std::uint64_t id, Opening& opening);

  /// How long the loop may sleep before it should look again.
  [[nodiscard]] int WaitMs(int idle_ms) const;

  /// The transfers whose connection or handshake has run past its limit;
  /// forgets those ready to send, or gone (`find` gives null).
  [[nodiscard]] std::vector<Late> TakeLate(const Find& find);

 private:
  std::vector<std::uint64_t> ids_;  // admitted, not yet ready
  std::chrono::steady_clock::time_point last_check_;
};

/// curl's own connect limit: past both of the watch's, as a backstop.
[[nodiscard]] long CurlConnectLimitMs();

}  // namespace api
