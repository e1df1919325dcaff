#include "step/latency.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "step/log.h"
#include "step/progress_line.h"
#include "tui/terminal.h"
#include "util/diag.h"
#include "util/signals.h"

namespace step {
namespace {

constexpr std::string_view kPrompt = "Press Ctrl + C to exit";
constexpr int kUnavailable = 503;
constexpr int kTimedOut = 504;
constexpr std::string_view kUnavailableLabel = "Error";
constexpr std::string_view kTimedOutLabel = "Timeout";

// The task, counted on `progress` when it finishes.
Task counted(Task task, ProgressLine& progress) {
  return [task = std::move(task), &progress](TaskDone done) {
    task([&progress, done = std::move(done)](util::Status outcome) {
      progress.Done();
      done(std::move(outcome));
    });
  };
}

}  // namespace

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

util::Result<std::string> latencyLabel(const util::Result<model::Latency>& outcome) {
  if (outcome) return outcome->Delay.Text;
  // The daemon's own verdicts on the probe come as refused statuses.
  const int status = outcome.error().status;
  if (status == kUnavailable) return std::string(kUnavailableLabel);
  if (status == kTimedOut) return std::string(kTimedOutLabel);
  return std::unexpected(outcome.error());
}

Task getLatency(const api::Context& ctx, const api::Client& client, std::string name) {
  return [ctx, &client, name = std::move(name)](TaskDone done) {
    client.StartLatency(ctx, name, [name, done = std::move(done)](util::Result<model::Latency> outcome) {
      auto label = latencyLabel(outcome);
      if (!label) return done(std::unexpected(label.error()));
      model::LatencyCache.Store(name, std::move(*label));
      done({});
    });
  };
}

util::Result<std::unique_ptr<Step>> LatencyTest::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  util::WriteOut(kPrompt);
  const auto members = std::ranges::count_if(
      Items, [](const model::ProxyName& row) { return row.ItemType == model::RowKind::Member; });
  auto progress = std::make_shared<ProgressLine>(kPrompt, static_cast<std::size_t>(members));

  // The watcher stays registered, callback and all, when the test ends
  // without a signal; a later signal then writes its carriage return and
  // cancels a context nobody uses any more.
  api::Context ctx = api::Context::Make();
  util::SignalWatch watch = TRY(util::SignalWatch::Start([ctx, shown = std::weak_ptr(progress)] {
    // Back to the start of the prompt's line before the cancellation lets
    // the main flow draw the next screen there; the progress gone first.
    if (auto line = shown.lock()) line->End();
    util::WriteOut("\r");
    ctx.Cancel();
  }));
  watch.Keep();

  util::Status probed;
  {
    TaskGroup probes;
    for (const model::ProxyName& row : Items) {
      if (row.ItemType != model::RowKind::Member) continue;
      probes.Add(counted(getLatency(ctx, Client, row.Name), *progress));
    }
    probed = probes.Wait();
  }
  progress->End();
  return backUnlessFailed(*this, probed);
}

}  // namespace step
