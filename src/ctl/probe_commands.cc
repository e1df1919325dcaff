// The latency test of a group's members, and the change to the fastest.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/pattern.h"
#include "ctl/probe.h"
#include "ctl/probe_controls.h"
#include "ctl/round.h"
#include "tui/progress_line.h"
#include "util/diag.h"
#include "util/signals.h"

namespace ctl {
namespace {

// What a test found, and whether a signal cut it short.
struct Tested {
  const Listing* listing;     // what the probes' names point into
  std::vector<Probe> probes;  // fastest first
  bool interrupted = false;
};

// The test ends quietly once standard output's reader has gone, as nobody
// could read its results.
Fallible<Tested> runTest(const Args& args, const api::Client& client) {
  const api::ProbeOptions probing = TRY(ProbeControls(args));
  const std::unique_ptr<Pattern> pattern = TRY(CompileMatch(args));
  Tested tested{.listing = TRY(GetListing(client)), .probes = {}, .interrupted = false};
  const model::Proxy& group = *TRY(FindGroup(tested.listing->Proxies.Proxies, args.Operands[0]));
  // Views into the listing, all of the group's as they stand without --match.
  std::vector<std::string_view> matching;
  std::span<const std::string_view> names = group.All;
  if (pattern) {
    for (std::string_view name : group.All) {
      if (pattern->Matches(name)) matching.push_back(name);
    }
    names = matching;
    if (matching.empty()) {
      return Fail(kUsage, "no member of \"" + args.Operands[0] + "\" matches \"" + *args.Match + "\"");
    }
  }

  api::Context ctx = api::Context::Make();
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  auto watch = util::SignalWatch::Start([ctx, interrupted] {
    interrupted->store(true);
    ctx.Cancel();
  });
  if (!watch) return Fail(kFailed, watch.error().message);
  std::atomic<bool> reader_gone{false};
  std::optional<util::ReaderWatch> reader;
  reader.emplace([&] {
    reader_gone.store(true);
    ctx.Cancel();
  });
  {
    tui::ProgressLine progress(kTestProgress, names.size());
    tested.probes = RunProbes(client, names, probing, ctx, [&progress] { progress.Done(); });
  }
  reader.reset();
  if (reader_gone.load()) util::EndForGoneReader();
  tested.interrupted = interrupted->load();
  SortFastestFirst(tested.probes);
  return tested;
}

std::string delayJson(const Probe& probe) {
  return probe.Answered() ? std::to_string(probe.Delay) : std::string("null");
}

Fallible<void> printResults(const std::vector<Probe>& probes, bool json) {
  if (!json) {
    return PrintColumns(
        probes.size(),
        [&](std::size_t i) { return std::vector<std::string>{std::string(probes[i].Name), probes[i].Label()}; },
        OutputIsTerminal());
  }
  std::string out = "[";
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    AppendStringField(out, "name", probes[i].Name);
    out += ",\"delay\":" + delayJson(probes[i]) + ',';
    AppendStringField(out, "label", probes[i].Label());
    out += '}';
    TRY(PrintWhenFull(out));
  }
  return Print(out + "]\n");
}

std::string standingDelayJson(const Standing* standing) {
  return standing != nullptr && standing->Answers > 0 ? std::to_string(standing->Median) : std::string("null");
}

Fallible<void> printStandings(const std::vector<Standing>& ranked, bool json) {
  if (!json) {
    return PrintColumns(
        ranked.size(),
        [&](std::size_t i) { return std::vector<std::string>{std::string(ranked[i].Name), ranked[i].Label()}; },
        OutputIsTerminal());
  }
  std::string out = "[";
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    AppendStringField(out, "name", ranked[i].Name);
    out += ",\"delay\":" + standingDelayJson(&ranked[i]) + ',';
    AppendStringField(out, "label", ranked[i].Label());
    out += '}';
    TRY(PrintWhenFull(out));
  }
  return Print(out + "]\n");
}

// A signal ends the command with what finished printed and nothing changed.
Fallible<void> interruptedEnd(const Tested& tested, bool json) {
  TRY(printResults(tested.probes, json));
  return Fail(kInterrupted, "interrupted");
}

// The first probe that found no daemon to answer it: the run's failure,
// status 3, whatever the others found.
Fallible<void> daemonFound(const Tested& tested) {
  for (const Probe& probe : tested.probes) {
    if (probe.NoDaemon) return Fail(kNoDaemon, probe.Reason);
  }
  return {};
}

// What best chose, the member before and why: one row, or one JSON object.
std::string choiceText(std::string_view group, const Round& round, bool json) {
  const Standing& chosen = round.Ranked[*round.Picked.Chosen];
  const Standing* old = round.Picked.Old ? &round.Ranked[*round.Picked.Old] : nullptr;
  const std::string_view why = WhyText(round.Picked.Reason);
  if (!json) {
    return Columns({{std::string(chosen.Name), chosen.Label(), round.Current, old ? old->Label() : std::string(),
                     std::string(why)}},
                   OutputIsTerminal());
  }
  std::string out = "{";
  AppendStringField(out, "group", group);
  out += ',';
  AppendStringField(out, "member", chosen.Name);
  out += ",\"delay\":" + standingDelayJson(&chosen) + ',';
  AppendStringField(out, "old", round.Current);
  out += ",\"old_delay\":" + standingDelayJson(old) + ',';
  AppendStringField(out, "why", why);
  return out + "}\n";
}

}  // namespace

Fallible<void> Test(const Args& args, const api::Client& client) {
  const Tested tested = TRY(runTest(args, client));
  if (tested.interrupted) return interruptedEnd(tested, args.Json);
  TRY(printResults(tested.probes, args.Json));
  TRY(daemonFound(tested));
  for (const Probe& probe : tested.probes) {
    if (probe.Verdict == Probe::State::Failed) return Fail(kFailed, std::string(probe.Name) + ": " + probe.Reason);
  }
  return {};
}

Fallible<void> Best(const Args& args, const api::Client& client) {
  RoundAsk ask{.Group = args.Operands[0],
               .Match = nullptr,
               .Choosing = PolicyOf(args),
               .Probing = TRY(ProbeControls(args)),
               .Progress = true};
  const std::unique_ptr<Pattern> pattern = TRY(CompileMatch(args));
  ask.Match = pattern.get();
  if (args.Match) ask.Expression = *args.Match;
  api::Context ctx = api::Context::Make();
  auto watch = util::SignalWatch::Start([ctx] { ctx.Cancel(); });
  if (!watch) return Fail(kFailed, watch.error().message);
  // The change is what best is for: a reader going away does not stop it.
  const Round round = TRY(RunRound(client, ask, ctx));
  if (round.Canceled) {
    TRY(printStandings(round.Ranked, args.Json));
    return Fail(kInterrupted, "interrupted");
  }
  // Without the daemon's every answer the test is no ground for a change.
  if (round.Incomplete) return Fail(kNoDaemon, *round.Incomplete);
  if (!round.Picked.Chosen) return Fail(kFailed, "no member of \"" + args.Operands[0] + "\" answered its probe");
  const Standing& chosen = round.Ranked[*round.Picked.Chosen];
  if (round.Picked.Reason != Why::Unchanged && !args.DryRun) {
    TRY(Changed("PUT", client.UpdateProxy(args.Operands[0], std::string(chosen.Name))));
  }
  return Print(choiceText(args.Operands[0], round, args.Json));
}

}  // namespace ctl
