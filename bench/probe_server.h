#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "util/error.h"
#include "util/unique_handle.h"

namespace bench {

/// Just enough of the daemon's control API for a latency test, on one
/// event-loop thread: the configuration (rule mode), a fixed proxies
/// listing, member changes answered at once, and latency probes that are
/// answered `hold` after they arrive.
/// Unlike a thread per connection, holding thousands of probes costs it
/// nothing, so what is measured is the client.
class ProbeServer {
 public:
  [[nodiscard]] static util::Result<std::unique_ptr<ProbeServer>> Start(
      std::string listing_json, std::chrono::milliseconds hold);
  ~ProbeServer();
  ProbeServer(const ProbeServer&) = delete;
  ProbeServer& operator=(const ProbeServer&) = delete;

  /// "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  std::uint64_t DelayRequests() const { return delay_requests_.load(); }
  std::uint64_t MaxHeld() const { return max_held_.load(); }
  /// The member changes (PUT /proxies/NAME) answered, with 204.
  std::uint64_t Changes() const { return changes_.load(); }

 private:
  ProbeServer(std::string listing_json, std::chrono::milliseconds hold);
  void Loop();

  std::string listing_;
  std::chrono::milliseconds hold_;
  util::UniqueFd listener_;
  util::UniqueFd epoll_;
  util::UniqueFd stop_;  // an eventfd
  int port_ = 0;
  std::atomic<std::uint64_t> delay_requests_{0};
  std::atomic<std::uint64_t> max_held_{0};
  std::atomic<std::uint64_t> changes_{0};
  std::thread thread_;
};

}  // namespace bench
