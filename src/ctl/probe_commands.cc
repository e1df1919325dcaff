// The latency test of a group's members, and the change to the fastest.

#include <regex.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/probe.h"
#include "tui/progress_text.h"
#include "util/diag.h"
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
  Listing listing;            // what the probes' names point into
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
// a terminal: redrawn every tenth of a second from the first tenth on, by
// a thread of its own, until every probe has finished; erased at the end.
class ProgressLine {
 public:
  explicit ProgressLine(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {
    if (shown_) drawer_ = std::thread([this] { draw(); });
  }
  ~ProgressLine() {
    if (!shown_) return;
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    util::WriteErr("\r\x1b[K");
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// What to call as each probe finishes; none when nothing is drawn.
  std::function<void()> Counter() {
    if (!shown_) return nullptr;
    return [this] { done_.fetch_add(1, std::memory_order_relaxed); };
  }

 private:
  static constexpr auto kEvery = std::chrono::milliseconds(100);

  void draw() {
    const auto start = std::chrono::steady_clock::now();
    auto next = start + kEvery;
    std::unique_lock lock(mu_);
    while (!wake_.wait_until(lock, next, [this] { return ended_; })) {
      next += kEvery;
      const std::size_t done = done_.load(std::memory_order_relaxed);
      if (done >= total_) continue;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      util::WriteErr("\r" + tui::ProgressText(done, total_, ms, errorColumns(), util::ColourWanted()) + "\x1b[K");
    }
  }

  const std::size_t total_;
  const bool shown_;
  std::atomic<std::size_t> done_{0};
  std::mutex mu_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::thread drawer_;
};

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
    ProgressLine progress(names.size());
    tested.probes = RunProbes(client, names, ctx, progress.Counter());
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
