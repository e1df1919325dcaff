// The latency test of a group's members, and the change to the fastest.

#include <regex.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/probe.h"
#include "tui/progress_text.h"
#include "util/diag.h"
#include "util/json_string.h"
#include "util/no_color.h"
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
  std::vector<Probe> probes;  // fastest first
  bool interrupted = false;
};

// The room for the progress line: standard error's width less its last
// column, where a full line would leave the cursor waiting to wrap.
std::size_t errorColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
  return size.ws_col - 1u;
}

// The progress line on standard error while the probes run, when that is
// a terminal; erased at the end.
class ProgressLine {
 public:
  ProgressLine(std::size_t total) : total_(total), shown_(::isatty(2) == 1) {}
  ~ProgressLine() {
    if (shown_) util::WriteErr("\r\x1b[K");
  }
  ProgressTick Tick() const {
    if (!shown_) return nullptr;
    return [total = total_](std::size_t done, std::chrono::steady_clock::duration elapsed) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
      util::WriteErr("\r" + tui::ProgressText(done, total, ms, errorColumns(), util::ColourWanted()) + "\x1b[K");
    };
  }

 private:
  std::size_t total_;
  bool shown_;
};

Outcome<Tested> runTest(const Args& args, const api::Client& client) {
  std::unique_ptr<Pattern> pattern;
  if (args.Match) pattern = TRY(Pattern::Compile(*args.Match, args.IgnoreCase));
  const Listing listing = TRY(GetListing(client));
  const model::Proxy& group = *TRY(FindGroup(listing.Proxies.Proxies, args.Operands[0]));
  std::vector<std::string_view> names;
  for (std::string_view name : group.All) {
    if (!pattern || pattern->Matches(name)) names.push_back(name);
  }

  api::Context ctx = api::Context::Make();
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  auto watch = util::SignalWatch::Start([ctx, interrupted] {
    interrupted->store(true);
    ctx.Cancel();
  });
  if (!watch) return Fail(kFailed, watch.error().message);
  Tested tested;
  {
    ProgressLine progress(names.size());
    tested.probes = RunProbes(client, names, ctx, progress.Tick());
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
    for (const Probe& probe : probes) rows.push_back({probe.Name, probe.Label()});
    return Columns(rows, OutputIsTerminal());
  }
  std::string out = "[";
  for (const Probe& probe : probes) {
    if (out.size() > 1) out += ',';
    out += '{';
    AppendKey(out, "name");
    util::AppendJsonString(out, probe.Name);
    out += ",\"delay\":" + delayJson(probe) + ',';
    AppendKey(out, "label");
    util::AppendJsonString(out, probe.Label());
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
    if (probe.Outcome == Probe::State::Failed) return Fail(kFailed, probe.Name + ": " + probe.Error);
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
  if (!args.DryRun) TRY(Changed(client.UpdateProxy(args.Operands[0], best.Name)));
  if (!args.Json) return Print(Columns({{best.Name, best.Label()}}, OutputIsTerminal()));
  std::string out = "{";
  AppendKey(out, "group");
  util::AppendJsonString(out, args.Operands[0]);
  out += ',';
  AppendKey(out, "member");
  util::AppendJsonString(out, best.Name);
  return Print(out + ",\"delay\":" + delayJson(best) + "}\n");
}

}  // namespace ctl
