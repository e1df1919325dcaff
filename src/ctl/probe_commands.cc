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

// The progress line on standard error while the probes run, when that is
// a terminal, from the first tenth of a second on; the line is cleared at
// the end, drawn on or not.
constexpr tui::ProgressPlace kProgress{
    .Fd = STDERR_FILENO, .Prompt = {}, .FirstFrame = std::chrono::milliseconds(100), .ClearAlways = true};

// `stop_without_reader`: the test ends quietly once standard output's
// reader has gone, as nobody could read its results.
Fallible<Tested> runTest(const Args& args, const api::Client& client, bool stop_without_reader) {
  const api::ProbeOptions probing = TRY(ProbeControls(args, kTestParallel));
  std::unique_ptr<Pattern> pattern;
  if (args.Match) {
    auto compiled = Pattern::Compile(*args.Match, args.IgnoreCase);
    if (!compiled) return Fail(kUsage, "--match " + *args.Match + ": " + compiled.error().message);
    pattern = std::move(*compiled);
  }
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
  if (stop_without_reader) {
    reader.emplace([&] {
      reader_gone.store(true);
      ctx.Cancel();
    });
  }
  {
    tui::ProgressLine progress(kProgress, names.size());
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

}  // namespace

Fallible<void> Test(const Args& args, const api::Client& client) {
  const Tested tested = TRY(runTest(args, client, true));
  if (tested.interrupted) return interruptedEnd(tested, args.Json);
  TRY(printResults(tested.probes, args.Json));
  TRY(daemonFound(tested));
  for (const Probe& probe : tested.probes) {
    if (probe.Verdict == Probe::State::Failed) return Fail(kFailed, std::string(probe.Name) + ": " + probe.Reason);
  }
  return {};
}

Fallible<void> Best(const Args& args, const api::Client& client) {
  // The change is what best is for: a reader going away does not stop it.
  const Tested tested = TRY(runTest(args, client, false));
  if (tested.interrupted) return interruptedEnd(tested, args.Json);
  // Without the daemon's every answer the test is no ground for a change.
  TRY(daemonFound(tested));
  if (tested.probes.empty() || !tested.probes.front().Answered()) {
    return Fail(kFailed, "no member of \"" + args.Operands[0] + "\" answered its probe");
  }
  const Probe& best = tested.probes.front();
  if (!args.DryRun) TRY(Changed("PUT", client.UpdateProxy(args.Operands[0], std::string(best.Name))));
  if (!args.Json) return Print(Columns({{std::string(best.Name), best.Label()}}, OutputIsTerminal()));
  std::string out = "{";
  AppendStringField(out, "group", args.Operands[0]);
  out += ',';
  AppendStringField(out, "member", best.Name);
  return Print(out + ",\"delay\":" + delayJson(best) + "}\n");
}

}  // namespace ctl
