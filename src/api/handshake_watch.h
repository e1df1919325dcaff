#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace api {

struct Transfer;

/// The TLS handshakes under way on one loop, each given a limit from when
/// its connection stood: curl has none for the handshake alone (its connect
/// limit covers both), so the loop looks at them about once a second.
class HandshakeWatch {
 public:
  using Find = std::function<Transfer*(std::uint64_t id)>;

  void Add(std::uint64_t id) { ids_.push_back(id); }

  /// How long the loop may sleep before it should look again.
  [[nodiscard]] int WaitMs(int idle_ms) const;

  /// The transfers whose handshake has run past its limit; forgets those
  /// done with it, or gone (`find` gives null).
  [[nodiscard]] std::vector<std::uint64_t> TakeLate(const Find& find);

 private:
  std::vector<std::uint64_t> ids_;  // admitted, not yet secured
  std::chrono::steady_clock::time_point next_check_;
};

}  // namespace api
