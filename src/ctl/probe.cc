#include "ctl/probe.h"

#include <algorithm>

#include "api/answer.h"
#include "api/latency_probes.h"
#include "api/round_trip.h"
#include "ctl/decode.h"
#include "model/type.h"

namespace ctl {
namespace {

constexpr int kUnavailable = 503;
constexpr int kTimedOut = 504;

void failed(Probe& probe, const util::Error& error) {
  probe.Outcome = error.message.ends_with(api::kCanceled) ? Probe::State::Canceled : Probe::State::Failed;
  probe.Error = error.message;
}

// The outcome of a probe's answer, as the interactive test reads it.
void settle(Probe& probe, const util::Result<api::Answer>& answer) {
  if (!answer) return failed(probe, answer.error());
  if (util::Status ok = api::CheckStatus(*answer); !ok) {
    if (ok.error().status == kUnavailable) {
      probe.Outcome = Probe::State::Unavailable;
    } else if (ok.error().status == kTimedOut) {
      probe.Outcome = Probe::State::TimedOut;
    } else {
      failed(probe, ok.error());
    }
    return;
  }
  // The record's decoder judges the answer; the number comes from ours.
  if (auto latency = api::DecodeBody(*answer, model::DecodeLatency); !latency) return failed(probe, latency.error());
  auto delay = DecodeDelay(answer->Body.View());
  if (!delay) return failed(probe, delay.error());
  probe.Outcome = Probe::State::Answered;
  probe.Delay = *delay;
}

}  // namespace

std::string Probe::Label() const {
  switch (Outcome) {
    case State::Answered: return model::HumanLatency::Format(Delay);
    case State::Unavailable: return "Error";
    case State::TimedOut: return "Timeout";
    case State::Failed: return Error;
    case State::Canceled:
    case State::Pending: break;
  }
  return "canceled";
}

std::vector<Probe> RunProbes(const api::Client& client, std::span<const std::string_view> names,
                             const api::Context& ctx, const std::function<void()>& finished) {
  std::vector<Probe> probes(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) probes[i].Name = names[i];
  // Each probe is written once, on one of the layer's threads, and read
  // after the run's wait has seen it finish. Every failure is kept in its
  // probe, so the run itself has none to report.
  const util::Status all = api::ProbeLatencies(
      client, ctx, names, [&](std::size_t index, util::Result<api::Answer> answer) -> util::Status {
        settle(probes[index], answer);
        if (finished) finished();
        return {};
      });
  static_cast<void>(all);
  // The names a cancellation kept from starting.
  for (Probe& probe : probes) {
    if (probe.Outcome == Probe::State::Pending) probe.Outcome = Probe::State::Canceled;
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
