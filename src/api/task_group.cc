#include "api/task_group.h"

#include <utility>

namespace api {

TaskGroup::~TaskGroup() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

void TaskGroup::Add(const Task& task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  task([this](util::Status outcome) { Finish(std::move(outcome)); });
}

void TaskGroup::Finish(util::Status outcome) {
  // Notified under the lock: once the count reaches zero the waiter may
  // destroy the group the moment it can take the lock.
  std::lock_guard lock(mu_);
  if (!outcome && !first_error_) first_error_ = std::move(outcome.error());
  if (--running_ == 0) idle_.notify_all();
}

util::Status TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
  if (first_error_) return std::unexpected(*first_error_);
  return {};
}

}  // namespace api
