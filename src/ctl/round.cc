#include "ctl/round.h"

#include <unistd.h>

#include <chrono>
#include <span>
#include <string_view>

#include "ctl/daemon.h"
#include "ctl/probe.h"
#include "tui/progress_line.h"

namespace ctl {
namespace {

// The members to choose from, then the current one when --match left it
// out: it is probed whatever --match keeps, to be compared.
std::vector<std::string_view> probed(const model::Proxy& group, const Pattern* match, std::size_t& candidates) {
  std::vector<std::string_view> names;
  bool current_in = false;
  for (std::string_view name : group.All) {
    if (match != nullptr && !match->Matches(name)) continue;
    names.push_back(name);
    current_in = current_in || name == group.Now;
  }
  candidates = names.size();
  if (!current_in) {
    for (std::string_view name : group.All) {
      if (name == group.Now) {
        names.push_back(name);
        break;
      }
    }
  }
  return names;
}

}  // namespace

Fallible<std::unique_ptr<Pattern>> CompileMatch(const Args& args) {
  if (!args.Match) return std::unique_ptr<Pattern>();
  auto compiled = Pattern::Compile(*args.Match, args.IgnoreCase);
  if (!compiled) return Fail(kUsage, "--match " + *args.Match + ": " + compiled.error().message);
  return std::move(*compiled);
}

Policy PolicyOf(const Args& args) {
  return Policy{.ToleranceMs = args.ToleranceMs.value_or(0), .OnFailure = args.OnFailure, .Samples = args.Samples.value_or(1)};
}

Fallible<Round> RunRound(const api::Client& client, const RoundAsk& ask, const api::Context& ctx) {
  const Listing* listing = TRY(GetListing(client));
  const model::Proxy& group = *TRY(FindGroup(listing->Proxies.Proxies, ask.Group));
  Round round;
  round.Current = std::string(group.Now);
  std::size_t candidates = 0;
  const std::vector<std::string_view> names = probed(group, ask.Match, candidates);
  if (candidates == 0 && ask.Match != nullptr) {
    return Fail(kUsage, "no member of \"" + ask.Group + "\" matches \"" + std::string(ask.Expression) + "\"");
  }
  const int samples = std::max(ask.Choosing.Samples, 1);
  std::vector<std::vector<Probe>> taken;
  taken.reserve(static_cast<std::size_t>(samples));
  {
    std::optional<tui::ProgressLine> progress;
    if (ask.Progress) progress.emplace(kTestProgress, names.size() * static_cast<std::size_t>(samples));
    for (int i = 0; i < samples && !ctx.Canceled(); ++i) {
      taken.push_back(RunProbes(client, names, ask.Probing, ctx, [&progress] {
        if (progress) progress->Done();
      }));
    }
  }
  for (const std::vector<Probe>& sample : taken) {
    for (const Probe& probe : sample) {
      if (probe.Verdict == Probe::State::Canceled) round.Canceled = true;
      if (probe.NoDaemon && !round.Incomplete) round.Incomplete = probe.Reason;
    }
  }
  if (static_cast<int>(taken.size()) < samples) round.Canceled = true;
  round.Ranked = Rank(taken, candidates);
  if (!round.Canceled && !round.Incomplete) round.Picked = Choose(round.Ranked, round.Current, ask.Choosing);
  return round;
}

}  // namespace ctl
