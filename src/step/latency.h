#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "api/client.h"
#include "model/figures.h"
#include "model/type.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// The label a probe's outcome leaves in LatencyCache: the measured delay,
/// "Error" for the daemon's 503, "Timeout" for its 504; any other failure
/// is the probe's error.
[[nodiscard]] util::Result<std::string> latencyLabel(const util::Result<model::ProbeDelay>& outcome);

/// The latency test of the members a list showed: a probe per member, as
/// many at once as the HTTP layer runs, cut short by Ctrl+C (SIGINT) or
/// SIGTERM; then LastStep.
struct LatencyTest : Screen {
  LatencyTest(api::Client& client, std::unique_ptr<Step> last, std::shared_ptr<const model::ProxyMap> listing,
              std::span<const std::string_view> items)
      : Screen(client, std::move(last)), Listing(std::move(listing)), Items(items) {}
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;

  /// The listing the member names are read from, kept for them.
  std::shared_ptr<const model::ProxyMap> Listing;
  /// The members' names, in the list's order: views into Listing, so that
  /// a group of millions costs no more than the listing already does.
  std::span<const std::string_view> Items;
};

}  // namespace step
