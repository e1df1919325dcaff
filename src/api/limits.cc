/*
 * Keeps the process's connection limits as three atomic millisecond counts that start from a
 * default ConnectLimits. Setting and reading convert between those counts and the chrono
 * durations.
 */
#include "api/limits.h"

#include <atomic>

namespace api {
namespace {

// The limits in force, in milliseconds: set on any thread, read on the loops'.
std::atomic<long> connect_ms{ConnectLimits{}.Connect.count()};
std::atomic<long> handshake_ms{ConnectLimits{}.Handshake.count()};
std::atomic<long> check_ms{ConnectLimits{}.Check.count()};

}  // namespace

void SetConnectLimits(const ConnectLimits& limits) {
  connect_ms.store(static_cast<long>(limits.Connect.count()), std::memory_order_relaxed);
  handshake_ms.store(static_cast<long>(limits.Handshake.count()), std::memory_order_relaxed);
  check_ms.store(static_cast<long>(limits.Check.count()), std::memory_order_relaxed);
}

// The three loads are independent and relaxed: a read that races a set may pair an old limit with
// a new one.
ConnectLimits CurrentConnectLimits() {
  return ConnectLimits{.Connect = std::chrono::milliseconds(connect_ms.load(std::memory_order_relaxed)),
                       .Handshake = std::chrono::milliseconds(handshake_ms.load(std::memory_order_relaxed)),
                       .Check = std::chrono::milliseconds(check_ms.load(std::memory_order_relaxed))};
}

}  // namespace api
