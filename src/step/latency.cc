#include "step/latency.h"

#include <unistd.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "api/latency_probes.h"
#include "model/groups.h"
#include "step/log.h"
#include "tui/progress_line.h"
#include "tui/terminal.h"
#include "util/diag.h"
#include "util/signals.h"

namespace step {
namespace {

constexpr std::string_view kPrompt = "Press Ctrl + C to exit";
// A test that ends within half a second shows nothing after the prompt.
constexpr tui::ProgressPlace kProgress{
    .Fd = STDOUT_FILENO, .Prompt = kPrompt, .FirstFrame = std::chrono::milliseconds(500), .ClearAlways = false};

}  // namespace

util::Result<std::string> latencyLabel(const util::Result<model::ProbeDelay>& outcome) {
  if (outcome) return model::LatencyOf(*outcome).Delay.Text;
  // The daemon's own verdicts on the probe come as refused statuses.
  if (const auto verdict = model::ProbeVerdict(outcome.error().status)) return std::string(*verdict);
  return std::unexpected(outcome.error());
}

util::Result<std::unique_ptr<Step>> LatencyTest::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  util::WriteOut(kPrompt);
  auto progress = std::make_shared<tui::ProgressLine>(kProgress, Items.size());

  // The watcher stays registered, callback and all, when the test ends
  // without a signal; a later signal then writes its carriage return and
  // cancels a context nobody uses any more.
  api::Context ctx = api::Context::Make();
  util::SignalWatch watch = TRY(util::SignalWatch::Start([ctx, shown = std::weak_ptr(progress)] {
    // Back to the start of the prompt's line before the cancellation lets
    // the main flow draw the next screen there; the progress gone first.
    if (auto line = shown.lock()) line->End();
    util::WriteOut("\r");
    ctx.Cancel();
  }));
  watch.Keep();

  // Each label is stored as its probe ends; a probe's other failure is
  // kept, the first in time, while the others go on.
  const util::Status probed = api::ProbeLatencies(
      Client, ctx, Items, api::InteractiveProbeOptions(),
      [this, &progress](std::size_t index, util::Result<model::ProbeDelay> delay) -> util::Status {
        util::Result<std::string> label = latencyLabel(delay);
        if (!label) {
          progress->Done();
          return std::unexpected(std::move(label.error()));
        }
        model::LatencyCache.Store(std::string(Items[index]), std::move(*label));
        progress->Done();
        return {};
      });
  progress->End();
  return backUnlessFailed(*this, probed);
}

}  // namespace step
