#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/context.h"
#include "model/type.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// Reports the outcome of a task, once, from any thread.
using TaskDone = std::function<void(util::Status)>;

/// A task that runs without a thread of its own: it starts its work and
/// returns, and its work calls `done` once when finished. Must not block.
using Task = std::function<void(TaskDone done)>;

/// Runs tasks from the moment they are added, all at once, and waits for
/// all of them, keeping the first error (first in time). A failing task
/// does not stop the others. The destructor waits too, so no task can
/// report to a group that is gone.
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

/// The label a probe's outcome leaves in LatencyCache: the measured delay,
/// "Error" for the daemon's 503, "Timeout" for its 504; any other failure
/// is the probe's error.
[[nodiscard]] util::Result<std::string> latencyLabel(const util::Result<model::Latency>& outcome);

/// The probe task of one member: asks the daemon for its latency under
/// `ctx` and stores the label under `name`.
[[nodiscard]] Task getLatency(const api::Context& ctx, const api::Client& client, std::string name);

/// The latency test of the member rows a list showed: one probe per member,
/// all at once, cut short by Ctrl+C (SIGINT) or SIGTERM; then LastStep.
struct LatencyTest : Screen {
  LatencyTest(api::Client& client, std::unique_ptr<Step> last, std::vector<model::ProxyName> items)
      : Screen(client, std::move(last)), Items(std::move(items)) {}
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

  std::vector<model::ProxyName> Items;
};

}  // namespace step
