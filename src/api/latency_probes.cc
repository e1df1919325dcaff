#include "api/latency_probes.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "api/http.h"
#include "api/request.h"
#include "api/task_group.h"

namespace api {
namespace {

/// One call's probes: hands out the names in order as probes finish.
class ProbeRun {
 public:
  ProbeRun(const Client& client, const Context& ctx, std::span<const std::string_view> names,
           const ProbeOptions& options, const ProbeOutcome& outcome)
      : client_(client), ctx_(ctx), names_(names), options_(options), outcome_(outcome) {}

  util::Status Run() {
    const std::size_t bound = std::clamp<std::size_t>(options_.InFlight, 1, static_cast<std::size_t>(kMaxInFlight));
    const std::size_t first = std::min(names_.size(), bound);
    for (std::size_t i = 0; i < first; ++i) StartNext();
    return group_.Wait();
  }

 private:
  // Starts the probe of the next name not yet started, if any.
  void StartNext() {
    if (ctx_.Canceled()) return;
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= names_.size()) return;
    group_.Add([this, index](TaskDone done) {
      client_.StartLatency(ctx_, names_[index], options_.TimeoutMs, options_.Url,
                           [this, index, done = std::move(done)](util::Result<model::ProbeDelay> delay) {
                             util::Status kept = outcome_(index, std::move(delay));
                             // Before this probe counts as done, so that the
                             // group's wait cannot end while names are left.
                             StartNext();
                             done(std::move(kept));
                           });
    });
  }

  const Client& client_;
  const Context& ctx_;
  const std::span<const std::string_view> names_;
  const ProbeOptions& options_;
  const ProbeOutcome& outcome_;
  std::atomic<std::size_t> next_{0};
  TaskGroup group_;  // last: its destructor waits for the probes, which use the rest
};

}  // namespace

ProbeOptions InteractiveProbeOptions() {
  return ProbeOptions{.TimeoutMs = kProbeTimeoutMs, .Url = ProbeUrl(), .InFlight = kMaxInFlight};
}

util::Status ProbeLatencies(const Client& client, const Context& ctx, std::span<const std::string_view> names,
                            const ProbeOptions& options, const ProbeOutcome& outcome) {
  return ProbeRun(client, ctx, names, options, outcome).Run();
}

}  // namespace api
