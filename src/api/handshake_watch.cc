#include "api/handshake_watch.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <string_view>

#include "api/limits.h"

namespace api {
namespace {

using Clock = std::chrono::steady_clock;

long Ms(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Whether the socket of `a` is still the one curl opened and has reached
// its peer.
bool Stands(const Attempt& a) {
  struct stat st{};
  if (::fstat(a.socket, &st) != 0 || st.st_ino != a.inode) return false;  // closed since
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  return ::getpeername(a.socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

// Why a connection not yet standing is given up, in curl's words for it.
std::string ConnectCause(const Opening& o, Clock::duration took) {
  if (o.attempts.empty()) return "Resolving timed out after " + std::to_string(Ms(took)) + " milliseconds";
  return "Failed to connect to " + o.attempts.back().peer + " after " + std::to_string(Ms(took)) +
         " ms: Timeout was reached";
}

}  // namespace

long CurlConnectLimitMs() {
  const ConnectLimits limits = CurrentConnectLimits();
  return Ms(limits.Connect + limits.Handshake + 2 * limits.Check);
}

void HandshakeWatch::Add(std::uint64_t id, Opening& opening) {
  const bool watched = opening.watched;
  opening = Opening{.began = Clock::now(), .attempts = {}, .stood = {}, .ready = false, .watched = true};
  if (!watched) ids_.push_back(id);
}

int HandshakeWatch::WaitMs(int idle_ms) const {
  if (ids_.empty()) return idle_ms;
  return static_cast<int>(CurrentConnectLimits().Check.count());
}

std::vector<HandshakeWatch::Late> HandshakeWatch::TakeLate(const Find& find) {
  std::vector<Late> late;
  if (ids_.empty()) return late;
  const auto now = Clock::now();
  // From the last look, so that limits set since count at once.
  const ConnectLimits limits = CurrentConnectLimits();
  if (now - last_check_ < limits.Check) return late;
  last_check_ = now;
  std::erase_if(ids_, [&](std::uint64_t id) {
    Opening* opening = find(id);
    if (opening == nullptr) return true;
    Opening& o = *opening;
    if (o.ready) {
      o.watched = false;
      return true;
    }
    // curl tells the connect time only once the handshake is done too; the
    // sockets themselves tell when one stands.
    if (!o.stood) {
      for (const Attempt& a : o.attempts) {
        if (Stands(a)) o.stood = now;
      }
    }
    if (!o.stood) {
      if (now - o.began < limits.Connect) return false;
      late.push_back({id, ConnectCause(o, now - o.began)});
    } else {
      if (now - *o.stood < limits.Handshake) return false;
      late.push_back({id, std::string(kHandshakeTimeoutCause)});
    }
    o.watched = false;
    return true;
  });
  return late;
}

}  // namespace api
