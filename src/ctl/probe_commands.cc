// The latency test of a group's members, and the change to the fastest.

#include <regex.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/probe.h"
#include "tui/progress_line.h"
#include "util/diag.h"
#include "util/signals.h"

namespace ctl {
namespace {

// A compiled --match expression.
class Pattern {
 public:
  static Outcome<std::unique_ptr<Pattern>> Compile(const std::string& expression, bool ignore_case) {
    auto pattern = std::unique_ptr<Pattern>(new Pattern);
    const int flags = REG_EXTENDED | REG_NOSUB | (ignore_case ? REG_ICASE : 0);
    if (int error = ::regcomp(&pattern->regex_, expression.c_str(), flags); error != 0) {
      char why[256];
      ::regerror(error, &pattern->regex_, why, sizeof why);
      return Fail(kUsage, "--match " + expression + ": " + why);
    }
    pattern->compiled_ = true;
    return pattern;
  }
  ~Pattern() {
    if (compiled_) ::regfree(&regex_);
  }
  bool Matches(std::string_view name) const {
    return ::regexec(&regex_, std::string(name).c_str(), 0, nullptr, 0) == 0;
  }

 private:
  Pattern() = default;
  regex_t regex_{};
  bool compiled_ = false;
};

// What a test found, and whether a signal cut it short.
struct Tested {
  Listing listing;            // what the probes' names point into
  std::vector<Probe> probes;  // fastest first
  bool interrupted = false;
};

// The progress line on standard error while the probes run, when that is
// a terminal, from the first tenth of a second on; the line is cleared at
// the end, drawn on or not.
constexpr tui::ProgressPlace kProgress{
    .Fd = STDERR_FILENO, .Prompt = {}, .FirstFrame = std::chrono::milliseconds(100), .ClearAlways = true};

Outcome<Tested> runTest(const Args& args, const api::Client& client) {
  std::unique_ptr<Pattern> pattern;
  if (args.Match) pattern = TRY(Pattern::Compile(*args.Match, args.IgnoreCase));
  Tested tested{.listing = TRY(GetListing(client)), .probes = {}, .interrupted = false};
  const model::Proxy& group = *TRY(FindGroup(tested.listing.Proxies.Proxies, args.Operands[0]));
  // Views into the listing, all of the group's as they stand without --match.
  std::vector<std::string_view> matching;
  std::span<const std::string_view> names = group.All;
  if (pattern) {
    for (std::string_view name : group.All) {
      if (pattern->Matches(name)) matching.push_back(name);
    }
    names = matching;
  }

  api::Context ctx = api::Context::Make();
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  auto watch = util::SignalWatch::Start([ctx, interrupted] {
    interrupted->store(true);
    ctx.Cancel();
  });
  if (!watch) return Fail(kFailed, watch.error().message);
  {
    tui::ProgressLine progress(kProgress, names.size());
    tested.probes = RunProbes(client, names, ctx, [&progress] { progress.Done(); });
  }
  tested.interrupted = interrupted->load();
  SortFastestFirst(tested.probes);
  return tested;
}

std::string delayJson(const Probe& probe) {
  return probe.Answered() ? std::to_string(probe.Delay) : std::string("null");
}

std::string results(const std::vector<Probe>& probes, bool json) {
  if (!json) {
    std::vector<std::vector<std::string>> rows;
    for (const Probe& probe : probes) rows.push_back({std::string(probe.Name), probe.Label()});
    return Columns(rows, OutputIsTerminal());
  }
  std::string out = "[";
  for (const Probe& probe : probes) {
    if (out.size() > 1) out += ',';
    out += '{';
    AppendStringField(out, "name", probe.Name);
    out += ",\"delay\":" + delayJson(probe) + ',';
    AppendStringField(out, "label", probe.Label());
    out += '}';
  }
  return out + "]\n";
}

// A signal ends the command with what finished printed and nothing changed.
Outcome<void> interruptedEnd(const Tested& tested, bool json) {
  TRY(Print(results(tested.probes, json)));
  return Fail(kInterrupted, "interrupted");
}

}  // namespace

Outcome<void> Test(const Args& args, const api::Client& client) {
  const Tested tested = TRY(runTest(args, client));
  if (tested.interrupted) return interruptedEnd(tested, args.Json);
  TRY(Print(results(tested.probes, args.Json)));
  for (const Probe& probe : tested.probes) {
    if (probe.Outcome == Probe::State::Failed) return Fail(kFailed, std::string(probe.Name) + ": " + probe.Error);
  }
  return {};
}

Outcome<void> Best(const Args& args, const api::Client& client) {
  const Tested tested = TRY(runTest(args, client));
  if (tested.interrupted) return interruptedEnd(tested, args.Json);
  if (tested.probes.empty() || !tested.probes.front().Answered()) {
    return Fail(kFailed, "no member of \"" + args.Operands[0] + "\" answered its probe");
  }
  const Probe& best = tested.probes.front();
  if (!args.DryRun) TRY(Changed(client.UpdateProxy(args.Operands[0], std::string(best.Name))));
  if (!args.Json) return Print(Columns({{std::string(best.Name), best.Label()}}, OutputIsTerminal()));
  std::string out = "{";
  AppendStringField(out, "group", args.Operands[0]);
  out += ',';
  AppendStringField(out, "member", best.Name);
  return Print(out + ",\"delay\":" + delayJson(best) + "}\n");
}

}  // namespace ctl
