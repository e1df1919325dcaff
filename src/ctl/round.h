#pragma once

// One test of a group as best and watch make it: the listing read afresh,
// every member --match keeps probed and the current one with them, each
// sample after the last, and the policy's choice.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/context.h"
#include "api/latency_probes.h"
#include "ctl/args.h"
#include "ctl/exit.h"
#include "ctl/pattern.h"
#include "ctl/policy.h"

namespace ctl {

/// What a round asks.
struct RoundAsk {
  std::string Group;
  const Pattern* Match = nullptr;  // none: every member
  std::string_view Expression;     // Match's text, for the refusal when it keeps none
  Policy Choosing;
  api::ProbeOptions Probing;
  bool Progress = false;  // the progress line on a terminal's standard error
};

/// What a round found. The standings' names point into the listing, which
/// the next round's replaces.
struct Round {
  std::vector<Standing> Ranked;
  Choice Picked;
  std::string Current;  // the group's member as the round found it
  /// Set when a request to the daemon itself failed (no answer, the
  /// connection lost, the secret refused): the first such failure, naming
  /// its URL. The test is incomplete and chooses nothing.
  std::optional<std::string> Incomplete;
  bool Canceled = false;  // `ctx` cut it short: it chooses nothing either
};

/// The --match of `args` compiled, or none; a fault in it is a usage error.
[[nodiscard]] Fallible<std::unique_ptr<Pattern>> CompileMatch(const Args& args);

/// The policy `args` ask for.
[[nodiscard]] Policy PolicyOf(const Args& args);

/// Runs one round. Fails as the listing's GET fails, and with a usage
/// error for an unknown group or a --match that keeps no member.
[[nodiscard]] Fallible<Round> RunRound(const api::Client& client, const RoundAsk& ask, const api::Context& ctx);

}  // namespace ctl
