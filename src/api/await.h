#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace api {

/// Runs an operation that reports its outcome through a callback on another
/// thread, and waits for that outcome. `start` gets the callback to hand on.
template <class Outcome>
Outcome Await(const std::function<void(std::function<void(Outcome)>)>& start) {
  /// Where the other thread leaves the outcome for the waiting caller; shared,
  /// so a callback running late never touches a finished frame.
  struct Slot {
    std::mutex mu;
    std::condition_variable filled;
    std::optional<Outcome> outcome;
  };
  auto slot = std::make_shared<Slot>();
  start([slot](Outcome outcome) {
    std::lock_guard lock(slot->mu);
    slot->outcome = std::move(outcome);
    slot->filled.notify_all();
  });
  std::unique_lock lock(slot->mu);
  slot->filled.wait(lock, [&] { return slot->outcome.has_value(); });
  return std::move(*slot->outcome);
}

}  // namespace api
