#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "util/error.h"

namespace api {

/// Reports the outcome of a task, once, from any thread.
using TaskDone = std::function<void(util::Status)>;

/// A task that runs without a thread of its own: it starts its work and
/// returns, and its work calls `done` once when finished. Must not block.
using Task = std::function<void(TaskDone done)>;

/// Runs tasks from the moment they are added and waits for all of them,
/// keeping the first error (first in time). A failing task does not stop
/// the others. A task may add another before it reports its own end. The
/// destructor waits too, so no task can report to a group that is gone.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Add(const Task& task);
  /// Waits until every task added so far has finished; their first error.
  [[nodiscard]] util::Status Wait();

 private:
  void Finish(util::Status outcome);

  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::optional<util::Error> first_error_;
};

}  // namespace api
