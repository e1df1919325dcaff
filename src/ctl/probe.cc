#include "ctl/probe.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "api/answer.h"
#include "api/http.h"
#include "api/request.h"
#include "api/round_trip.h"
#include "ctl/decode.h"
#include "model/type.h"

namespace ctl {
namespace {

constexpr int kUnavailable = 503;
constexpr int kTimedOut = 504;
constexpr auto kTickEvery = std::chrono::milliseconds(100);

// What the probes share with the HTTP layer's thread that finishes them.
struct Board {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<Probe> probes;
  std::size_t done = 0;
};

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

std::vector<Probe> RunProbes(const api::Client& client, const std::vector<std::string_view>& names,
                             const api::Context& ctx, const ProgressTick& tick) {
  auto board = std::make_shared<Board>();
  board->probes.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) board->probes[i].Name = std::string(names[i]);
  auto finish = [board](std::size_t i, const util::Result<api::Answer>& answer) {
    std::lock_guard lock(board->mu);
    settle(board->probes[i], answer);
    ++board->done;
    board->changed.notify_all();
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto request = api::MakeRequest(client, "GET", api::DelayPath(names[i]), std::nullopt, ctx);
    if (!request) {
      finish(i, std::unexpected(request.error()));
      continue;
    }
    api::Send(std::move(*request), [finish, i](util::Result<api::Answer> answer) { finish(i, answer); });
  }
  const auto start = std::chrono::steady_clock::now();
  auto next_tick = start + kTickEvery;
  std::unique_lock lock(board->mu);
  while (board->done < names.size()) {
    board->changed.wait_until(lock, next_tick);
    if (tick && board->done < names.size() && std::chrono::steady_clock::now() >= next_tick) {
      next_tick += kTickEvery;
      const std::size_t done = board->done;
      lock.unlock();
      tick(done, std::chrono::steady_clock::now() - start);
      lock.lock();
    }
  }
  return std::move(board->probes);
}

void SortFastestFirst(std::vector<Probe>& probes) {
  std::stable_sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) {
    if (a.Answered() != b.Answered()) return a.Answered();
    return a.Answered() && a.Delay < b.Delay;
  });
}

}  // namespace ctl
