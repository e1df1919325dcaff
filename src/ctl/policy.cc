#include "ctl/policy.h"

#include <algorithm>

#include "model/type.h"

namespace ctl {
namespace {

// Answered every sample first, then some, then none.
int tier(const Standing& s) { return s.AnsweredAll() ? 0 : s.Answers > 0 ? 1 : 2; }

}  // namespace

std::string Standing::Label() const {
  return Answers > 0 ? model::HumanLatency::Format(Median) : Failure;
}

std::vector<Standing> Rank(std::span<const std::vector<Probe>> samples, std::size_t candidates) {
  std::vector<Standing> ranked;
  if (samples.empty()) return ranked;
  const std::size_t members = samples.front().size();
  ranked.resize(members);
  std::vector<std::int32_t> delays;
  for (std::size_t m = 0; m < members; ++m) {
    Standing& s = ranked[m];
    s.Name = samples.front()[m].Name;
    s.Candidate = m < candidates;
    delays.clear();
    for (const std::vector<Probe>& sample : samples) {
      const Probe& probe = sample[m];
      ++s.Samples;
      if (probe.Answered()) {
        delays.push_back(probe.Delay);
      } else if (s.Failure.empty()) {
        s.Failure = probe.Label();
      }
    }
    s.Answers = static_cast<int>(delays.size());
    if (!delays.empty()) {
      auto middle = delays.begin() + static_cast<std::ptrdiff_t>((delays.size() - 1) / 2);
      std::nth_element(delays.begin(), middle, delays.end());
      s.Median = *middle;
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Standing& a, const Standing& b) {
    if (tier(a) != tier(b)) return tier(a) < tier(b);
    return tier(a) < 2 && a.Median < b.Median;
  });
  return ranked;
}

std::string_view WhyText(Why why) {
  switch (why) {
    case Why::Faster: return "faster";
    case Why::CurrentFailed: return "current failed";
    case Why::Unchanged: break;
  }
  return "unchanged";
}

Choice Choose(std::span<const Standing> ranked, std::string_view current, const Policy& policy) {
  Choice choice;
  std::optional<std::size_t> fastest;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (!choice.Old && ranked[i].Name == current) choice.Old = i;
    if (!fastest && ranked[i].Candidate && ranked[i].Answers > 0) fastest = i;
  }
  const Standing* old = choice.Old ? &ranked[*choice.Old] : nullptr;
  const bool current_ok = old != nullptr && old->AnsweredAll();
  if (current_ok) {
    // Ranked after the current member, the fastest candidate missed a
    // sample the current one answered: no reason to leave it.
    const bool beaten = fastest && ranked[*fastest].AnsweredAll() &&
                        old->Median - ranked[*fastest].Median > policy.ToleranceMs;
    if (policy.OnFailure || !beaten) {
      choice.Chosen = choice.Old;
      choice.Reason = Why::Unchanged;
      return choice;
    }
  }
  if (!fastest) return choice;
  choice.Chosen = fastest;
  if (ranked[*fastest].Name == current) {
    choice.Reason = Why::Unchanged;
  } else {
    choice.Reason = current_ok ? Why::Faster : Why::CurrentFailed;
  }
  return choice;
}

}  // namespace ctl
