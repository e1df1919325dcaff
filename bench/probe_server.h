#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/unique_handle.h"

namespace bench {

/// A listing of one Selector group, "Group", of the members m1 to mN, its
/// current member `now`.
[[nodiscard]] std::string GroupListing(int members, std::string_view now);

/// Just enough of the daemon's control API for a latency test, on a few
/// event-loop threads sharing its port: the configuration (rule mode), a
/// fixed proxies listing, member changes answered at once, and latency
/// probes that are answered `hold` after they arrive.
/// Unlike a thread per connection, holding thousands of probes costs it
/// nothing, and unlike one loop, answering a thousand probes at once and
/// closing their connections does not hold back the last answers or the
/// request after them, so what is measured is the client.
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
  /// One event loop: its own listening socket on the shared port, and the
  /// connections the kernel hands it.
  struct Loop {
    util::UniqueFd listener;
    util::UniqueFd epoll;
    std::thread thread;
  };

  ProbeServer(std::string listing_json, std::chrono::milliseconds hold);
  [[nodiscard]] util::Status Listen(Loop& loop);
  void Run(int listener, int epoll);
  void CountHeld(long change);

  std::string listing_;
  std::chrono::milliseconds hold_;
  std::vector<Loop> loops_;
  util::UniqueFd stop_;  // an eventfd, read by no one: once written, every loop sees it
  int port_ = 0;
  std::atomic<std::uint64_t> delay_requests_{0};
  std::atomic<long> held_{0};
  std::atomic<std::uint64_t> max_held_{0};
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace bench
