#include "api/latency_probes.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "api/http.h"
#include "api/task_group.h"

namespace api {
namespace {

/// Starts the probe of the name at `index`; `kept` is then called once, on
/// the HTTP layer's thread, with what the caller kept of its outcome.
using StartProbe = std::function<void(std::size_t index, std::function<void(util::Status kept)> kept)>;

/// One call's probes: hands out the names in order as probes finish.
class ProbeRun {
 public:
  ProbeRun(const Context& ctx, std::size_t count, StartProbe start) : ctx_(ctx), count_(count), start_(std::move(start)) {}

  util::Status Run() {
    const std::size_t first = std::min(count_, static_cast<std::size_t>(kMaxInFlight));
    for (std::size_t i = 0; i < first; ++i) StartNext();
    return group_.Wait();
  }

 private:
  // Starts the probe of the next name not yet started, if any.
  void StartNext() {
    if (ctx_.Canceled()) return;
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= count_) return;
    group_.Add([this, index](TaskDone done) {
      start_(index, [this, done = std::move(done)](util::Status kept) {
        // Before this probe counts as done, so that the group's wait
        // cannot end while names are left.
        StartNext();
        done(std::move(kept));
      });
    });
  }

  const Context& ctx_;
  const std::size_t count_;
  const StartProbe start_;
  std::atomic<std::size_t> next_{0};
  TaskGroup group_;  // last: its destructor waits for the probes, which use the rest
};

}  // namespace

util::Status ProbeLatencies(const Client& client, const Context& ctx, std::span<const std::string_view> names,
                            const ProbeOutcome& outcome) {
  return ProbeRun(ctx, names.size(), [&](std::size_t index, std::function<void(util::Status)> kept) {
           client.StartLatency(ctx, names[index],
                               [&outcome, index, kept = std::move(kept)](util::Result<model::Latency> latency) {
                                 kept(outcome(index, std::move(latency)));
                               });
         })
      .Run();
}

util::Status ProbeLatencies(const Client& client, const Context& ctx, std::span<const std::string_view> names,
                            const ProbeAnswer& outcome) {
  return ProbeRun(ctx, names.size(), [&](std::size_t index, std::function<void(util::Status)> kept) {
           client.StartDelayProbe(ctx, names[index], [&outcome, index, kept = std::move(kept)](util::Result<Answer> answer) {
             kept(outcome(index, std::move(answer)));
           });
         })
      .Run();
}

}  // namespace api
