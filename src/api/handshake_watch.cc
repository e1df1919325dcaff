#include "api/handshake_watch.h"

#include <sys/socket.h>

#include "api/transfer.h"

namespace api {
namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr auto kHandshakeCheck = std::chrono::seconds(1);

// Whether the handshake of `t` is over, noting when its connection stood.
bool Secured(Transfer& t) {
  if (t.secured) return true;
  curl_off_t secured_us = 0;
  curl_easy_getinfo(t.easy.get(), CURLINFO_APPCONNECT_TIME_T, &secured_us);
  return secured_us > 0;
}

}  // namespace

int HandshakeWatch::WaitMs(int idle_ms) const {
  if (ids_.empty()) return idle_ms;
  return static_cast<int>(std::chrono::milliseconds(kHandshakeCheck).count());
}

std::vector<std::uint64_t> HandshakeWatch::TakeLate(const Find& find) {
  std::vector<std::uint64_t> late;
  if (ids_.empty()) return late;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_check_) return late;
  next_check_ = now + kHandshakeCheck;
  std::erase_if(ids_, [&](std::uint64_t id) {
    Transfer* t = find(id);
    if (t == nullptr || Secured(*t)) return true;
    // curl tells the connect time only once the handshake is done too; the
    // socket itself tells when it stands.
    if (!t->connected_at) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      if (t->socket < 0 || ::getpeername(t->socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return false;  // still connecting: the connect limit applies
      }
      t->connected_at = now;
    }
    if (now - *t->connected_at < kHandshakeTimeout) return false;
    late.push_back(id);
    return true;
  });
  return late;
}

}  // namespace api
