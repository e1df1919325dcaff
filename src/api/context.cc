/*
 * Carries one cancellation to callbacks through a state that copies of a context share. Cancel
 * sets the flag and takes the callbacks out under one lock. A concurrent Subscribe therefore
 * either gets into the map it takes or sees the flag and runs the callback itself.
 */
#include "api/context.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace api {

struct Context::State {
  std::mutex mu;
  bool canceled = false;
  std::uint64_t next_ticket = 1;
  std::map<std::uint64_t, std::function<void()>> subscribers;
};

Context::Context() : state_(std::make_shared<State>()) {}

Context Context::Make() { return Context(); }

void Context::Cancel() const {
  std::map<std::uint64_t, std::function<void()>> due;
  {
    std::lock_guard lock(state_->mu);
    if (state_->canceled) return;
    state_->canceled = true;
    due.swap(state_->subscribers);
  }
  // Outside the lock: a callback may take locks of its own, and those
  // holders may be subscribing or unsubscribing right now.
  for (auto& [ticket, fn] : due) fn();
}

bool Context::Canceled() const {
  std::lock_guard lock(state_->mu);
  return state_->canceled;
}

std::uint64_t Context::Subscribe(std::function<void()> fn) const {
  std::uint64_t ticket;
  {
    std::lock_guard lock(state_->mu);
    ticket = state_->next_ticket++;
    if (!state_->canceled) {
      state_->subscribers.emplace(ticket, std::move(fn));
      return ticket;
    }
  }
  // Already cancelled: runs on the subscriber's thread, after the lock is released, so `fn` may
  // use the context.
  fn();
  return ticket;
}

void Context::Unsubscribe(std::uint64_t ticket) const {
  std::lock_guard lock(state_->mu);
  // A ticket that Cancel has already taken out is no longer found, and erasing it does nothing.
  state_->subscribers.erase(ticket);
}

}  // namespace api
