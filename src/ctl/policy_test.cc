#include "ctl/policy.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

// A probe from a short spelling: "120" answered, "E" the daemon's Error.
Probe probe(std::string_view name, std::string_view outcome) {
  Probe p;
  p.Name = name;
  if (outcome == "E") {
    p.Verdict = Probe::State::Refused;
    p.Reason = "Error";
  } else {
    p.Verdict = Probe::State::Answered;
    p.Delay = std::stoi(std::string(outcome));
  }
  return p;
}

// Samples of the members a, b, c: one string per sample, outcomes split by
// spaces.
std::vector<std::vector<Probe>> samples(std::initializer_list<std::vector<std::string_view>> runs) {
  static constexpr std::string_view kNames[] = {"a", "b", "c"};
  std::vector<std::vector<Probe>> out;
  for (const auto& run : runs) {
    std::vector<Probe>& sample = out.emplace_back();
    for (std::size_t i = 0; i < run.size(); ++i) sample.push_back(probe(kNames[i], run[i]));
  }
  return out;
}

TEST(Policy, RankingTakesTheMedianAndPutsAnyFailedSampleAfterTheWhole) {
  const auto ranked = Rank(samples({{"50", "90", "E"}, {"500", "80", "E"}, {"60", "E", "E"}}), 3);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].Name, "a");  // answered all: median 60
  EXPECT_EQ(ranked[0].Median, 60);
  EXPECT_EQ(ranked[0].Label(), "60ms");
  EXPECT_EQ(ranked[1].Name, "b");  // answered two of three, faster than a
  EXPECT_EQ(ranked[1].Answers, 2);
  EXPECT_EQ(ranked[1].Median, 80);
  EXPECT_EQ(ranked[2].Name, "c");
  EXPECT_EQ(ranked[2].Label(), "Error");
}

TEST(Policy, ChoicesByToleranceFailureAndSamples) {
  const struct {
    const char* what;
    std::vector<std::vector<Probe>> probed;
    std::size_t candidates;
    std::string_view current;
    Policy policy;
    std::optional<std::string_view> chosen;
    Why why;
  } cases[] = {
      {"fastest by 1 ms", samples({{"101", "100"}}), 2, "a", {}, "b", Why::Faster},
      {"a tie keeps the current", samples({{"100", "100"}}), 2, "b", {}, "b", Why::Unchanged},
      {"the current already fastest", samples({{"10", "100"}}), 2, "a", {}, "a", Why::Unchanged},
      {"tolerance kept", samples({{"150", "100"}}), 2, "a", {.ToleranceMs = 50}, "a", Why::Unchanged},
      {"tolerance exceeded", samples({{"151", "100"}}), 2, "a", {.ToleranceMs = 50}, "b", Why::Faster},
      {"current failing", samples({{"E", "300", "200"}}), 3, "a", {.ToleranceMs = 1000}, "c", Why::CurrentFailed},
      {"on failure: slower current kept", samples({{"900", "10"}}), 2, "a", {.OnFailure = true}, "a", Why::Unchanged},
      {"on failure: failed current left", samples({{"E", "10"}}), 2, "a", {.OnFailure = true}, "b", Why::CurrentFailed},
      {"one failed sample ranks after", samples({{"10", "50"}, {"E", "50"}, {"10", "50"}}), 2, "b", {}, "b",
       Why::Unchanged},
      {"the current failing one sample", samples({{"10", "50"}, {"10", "E"}, {"10", "50"}}), 2, "b", {}, "a",
       Why::CurrentFailed},
      {"nothing answered", samples({{"E", "E"}}), 2, "a", {}, std::nullopt, Why::Unchanged},
      {"only the current answered", samples({{"E", "40"}}), 1, "b", {}, "b", Why::Unchanged},
      {"a current --match left out still compared", samples({{"90", "40"}}), 1, "b", {}, "b", Why::Unchanged},
      {"a current --match left out, beaten", samples({{"30", "40"}}), 1, "b", {}, "a", Why::Faster},
      {"a current not in the group", samples({{"30", "40"}}), 2, "gone", {}, "a", Why::CurrentFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ranked = Rank(c.probed, c.candidates);
    const Choice choice = Choose(ranked, c.current, c.policy);
    ASSERT_EQ(choice.Chosen.has_value(), c.chosen.has_value());
    if (c.chosen) { EXPECT_EQ(ranked[*choice.Chosen].Name, *c.chosen); }
    EXPECT_EQ(choice.Reason, c.why);
    EXPECT_EQ(choice.Old.has_value(), c.current != "gone");
  }
}

}  // namespace
}  // namespace ctl
