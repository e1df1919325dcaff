// watch: a test of a group every so often, the policy applied, a line per
// switch, until a signal or a count ends it.

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/probe_controls.h"
#include "ctl/round.h"
#include "util/malloc_policy.h"
#include "util/signals.h"

namespace ctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDefaultEvery{5 * 60};
constexpr std::string_view kAnswersAgain = "the daemon answers again";

// Where a signal meets the loop: it ends the probes of a round at once and
// the wait between rounds.
struct Stop {
  std::mutex mu;
  std::condition_variable woken;
  bool asked = false;

  // Until `until` or a stop; whether a stop came.
  bool WaitUntil(Clock::time_point until) {
    std::unique_lock lock(mu);
    return woken.wait_until(lock, until, [this] { return asked; });
  }
  bool Asked() {
    std::lock_guard lock(mu);
    return asked;
  }
};

// The local time, "2027-01-04 02:45:00" for text, RFC 3339 with the offset
// for JSON.
std::string localTime(bool json) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, json ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%d %H:%M:%S", &local);
  std::string out = text;
  // strftime's offset is "+0100"; RFC 3339 writes "+01:00".
  if (json && out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

// One switch: text columns, or one JSON object.
std::string switchLine(std::string_view group, const Round& round, bool json) {
  const Standing& chosen = round.Ranked[*round.Picked.Chosen];
  const Standing* old = round.Picked.Old ? &round.Ranked[*round.Picked.Old] : nullptr;
  const std::string old_label = old ? old->Label() : std::string("-");
  const std::string_view why = WhyText(round.Picked.Reason);
  if (!json) {
    return Columns({{localTime(false), round.Current + " → " + std::string(chosen.Name),
                     old_label + " → " + chosen.Label(), std::string(why)}},
                   OutputIsTerminal());
  }
  auto delay = [](const Standing* s) { return s && s->Answers > 0 ? std::to_string(s->Median) : std::string("null"); };
  std::string out = "{";
  AppendStringField(out, "time", localTime(true));
  out += ',';
  AppendStringField(out, "group", group);
  out += ',';
  AppendStringField(out, "old", round.Current);
  out += ",\"old_delay\":" + delay(old) + ',';
  AppendStringField(out, "member", chosen.Name);
  out += ",\"delay\":" + delay(&chosen) + ',';
  AppendStringField(out, "why", why);
  return out + "}\n";
}

// Says once that the daemon cannot be reached (or a round failed), and
// once that it can again.
class Outage {
 public:
  void Failed(const std::string& message) {
    if (out_) return;
    out_ = true;
    Report(Failure{kFailed, message});
  }
  void Answered() {
    if (!out_) return;
    out_ = false;
    Report(Failure{kOk, std::string(kAnswersAgain)});
  }

 private:
  bool out_ = false;
};

// One round: probes, the choice, the change and its line. Fails only for
// what ends the watch (a usage error, output that cannot be written).
Fallible<void> watchRound(const Args& args, const api::Client& client, const RoundAsk& ask, const api::Context& ctx,
                         Outage& outage) {
  auto round = RunRound(client, ask, ctx);
  if (!round) {
    if (round.error().Code == kUsage) return std::unexpected(round.error());
    outage.Failed(round.error().Message);
    return {};
  }
  if (round->Canceled) return {};
  if (round->Incomplete) {
    outage.Failed("the test is incomplete, nothing changed: " + *round->Incomplete);
    return {};
  }
  if (!round->Picked.Chosen || round->Picked.Reason == Why::Unchanged) {
    outage.Answered();
    return {};
  }
  const Standing& chosen = round->Ranked[*round->Picked.Chosen];
  if (!args.DryRun) {
    if (auto changed = Changed("PUT", client.UpdateProxy(ask.Group, std::string(chosen.Name))); !changed) {
      outage.Failed(changed.error().Message);
      return {};
    }
  }
  outage.Answered();
  return Print(switchLine(ask.Group, *round, args.Json));
}

}  // namespace

Fallible<void> Watch(const Args& args, const api::Client& client) {
  RoundAsk ask{.Group = args.Operands[0],
               .Match = nullptr,
               .Choosing = PolicyOf(args),
               .Probing = TRY(ProbeControls(args)),
               .Progress = false};
  const std::unique_ptr<Pattern> pattern = TRY(CompileMatch(args));
  ask.Match = pattern.get();
  if (args.Match) ask.Expression = *args.Match;
  const auto every = args.Every.value_or(kDefaultEvery);

  // One context for the whole run: once a signal cancels it, the run ends.
  api::Context ctx = api::Context::Make();
  auto stop = std::make_shared<Stop>();
  auto watch = util::SignalWatch::Start([ctx, stop] {
    {
      std::lock_guard lock(stop->mu);
      stop->asked = true;
    }
    stop->woken.notify_all();
    ctx.Cancel();
  });
  if (!watch) return Fail(kFailed, watch.error().message);

  Outage outage;
  for (std::uint64_t done = 0; !args.Count || done < *args.Count; ++done) {
    const Clock::time_point started = Clock::now();
    TRY(watchRound(args, client, ask, ctx, outage));
    // A long wait follows: what the round freed goes back to the system.
    util::ReturnFreePages();
    if (stop->Asked()) break;
    if (args.Count && done + 1 == *args.Count) break;
    if (stop->WaitUntil(started + every)) break;
  }
  return {};
}

}  // namespace ctl
