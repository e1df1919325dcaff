#include "ctl/probe.h"

#include <algorithm>

#include "api/request.h"
#include "ctl/daemon.h"
#include "model/groups.h"
#include "model/type.h"

namespace ctl {
namespace {

// The verdict on a probe's outcome, as the interactive test reads it.
void settle(Probe& probe, const util::Result<model::ProbeDelay>& delay) {
  if (delay) {
    probe.Verdict = Probe::State::Answered;
    probe.Delay = delay->Ms.value_or(0);
    return;
  }
  const util::Error& error = delay.error();
  if (const auto verdict = model::ProbeVerdict(error.status)) {
    probe.Verdict = Probe::State::Refused;
    probe.Reason = *verdict;
    return;
  }
  // Asked of the kind: a refusal whose body ends in the cancellation's
  // words is still a refusal.
  probe.Verdict = error.kind == util::ErrorKind::Canceled ? Probe::State::Canceled : Probe::State::Failed;
  probe.NoDaemon = error.kind == util::ErrorKind::NoAnswer || error.kind == util::ErrorKind::BrokeOff || RefusesTheSecret(error);
  probe.Reason = RefusesTheSecret(error) ? api::RequestFailureText("GET", error.url, error.message) : error.message;
}

}  // namespace

std::string Probe::Label() const {
  switch (Verdict) {
    case State::Answered: return model::HumanLatency::Format(Delay);
    case State::Refused:
    case State::Failed: return Reason;
    case State::Canceled:
    case State::Pending: break;
  }
  return "canceled";
}

std::vector<Probe> RunProbes(const api::Client& client, std::span<const std::string_view> names,
                             const api::ProbeOptions& options, const api::Context& ctx,
                             const std::function<void()>& finished) {
  std::vector<Probe> probes(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) probes[i].Name = names[i];
  // Each probe is written once, on one of the layer's threads, and read
  // after the run's wait has seen it finish. Every failure is kept in its
  // probe, so the run itself has none to report.
  const util::Status all = api::ProbeLatencies(
      client, ctx, names, options, [&](std::size_t index, util::Result<model::ProbeDelay> delay) -> util::Status {
        settle(probes[index], delay);
        if (finished) finished();
        return {};
      });
  static_cast<void>(all);
  // The names a cancellation kept from starting.
  for (Probe& probe : probes) {
    if (probe.Verdict == Probe::State::Pending) probe.Verdict = Probe::State::Canceled;
  }
  return probes;
}

void SortFastestFirst(std::vector<Probe>& probes) {
  std::stable_sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) {
    if (a.Answered() != b.Answered()) return a.Answered();
    return a.Answered() && a.Delay < b.Delay;
  });
}

}  // namespace ctl
