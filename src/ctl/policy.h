#pragma once

// How best and watch choose a group's member from a test: each member's
// standing over its samples, ranked, and the choice a policy makes of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/probe.h"

namespace ctl {

/// What the command line asks of the choice.
struct Policy {
  std::int32_t ToleranceMs = 0;  // the current member stays unless the fastest beats it by more
  bool OnFailure = false;        // change only when the current member failed
  int Samples = 1;               // probes of each member, one after another
};

/// One member over its samples.
struct Standing {
  std::string_view Name;
  bool Candidate = true;   // false: probed only as the current member, --match left it out
  int Answers = 0;         // samples the member answered
  int Samples = 0;
  std::int32_t Median = 0;  // of the answers, milliseconds (the lower middle one of an even count)
  std::string Failure;      // the first failed sample's label, when one failed

  [[nodiscard]] bool AnsweredAll() const { return Samples > 0 && Answers == Samples; }
  /// "120ms" (the median) when any sample answered, else the failure's label.
  [[nodiscard]] std::string Label() const;
};

/// The standings of the members probed in `samples` (each a run over the
/// same names in the same order; `candidates` of them the members to choose
/// from, any after them only compared): those that answered every sample
/// fastest first, then those that answered some, then the rest, ties in the
/// given order.
[[nodiscard]] std::vector<Standing> Rank(std::span<const std::vector<Probe>> samples, std::size_t candidates);

/// Why the choice fell where it did.
enum class Why { Faster, CurrentFailed, Unchanged };

/// "faster", "current failed", "unchanged".
[[nodiscard]] std::string_view WhyText(Why why);

/// What the policy chose: indices into the ranked standings.
struct Choice {
  std::optional<std::size_t> Chosen;  // none: no member answered
  std::optional<std::size_t> Old;     // the current member's standing, if it was probed
  Why Reason = Why::Unchanged;
};

/// The policy applied to `ranked` (from Rank) with `current` the group's
/// member now. The current member stays while it answered every sample and
/// no candidate that answered every sample beats it by more than the
/// tolerance (or at all, with OnFailure); otherwise the fastest candidate
/// that answered is chosen.
[[nodiscard]] Choice Choose(std::span<const Standing> ranked, std::string_view current, const Policy& policy);

}  // namespace ctl
