#include "model/figures.h"

#include <gtest/gtest.h>

namespace model {
namespace {

// The figures and the record come from one reading: where the record
// fails, so does the figure, with the same words.
TEST(Figures, ProbeDelayAndItsRecord) {
  struct Case {
    std::string json;
    std::optional<std::int32_t> ms;
    std::string error;  // a part of it; none when empty
  };
  const Case cases[] = {
      {R"({"delay":120})", 120, ""},
      {R"({"DELAY":7,"x":[1,{"y":2}]})", 7, ""},
      {R"({"delay":5}garbage)", 5, ""},
      {R"({"delay":9,"delay":null})", 0, ""},
      {R"({"message":"Timeout"})", std::nullopt, ""},
      {R"({"delay":"1"})", std::nullopt, "\"delay\" takes a 32-bit integer, not a string"},
      {R"({"delay":4294967296})", std::nullopt, "\"delay\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto delay = DecodeProbeDelay(c.json);
    auto latency = DecodeLatency(c.json);
    ASSERT_EQ(delay.has_value(), latency.has_value());
    if (!c.error.empty()) {
      ASSERT_FALSE(delay);
      EXPECT_NE(delay.error().message.find(c.error), std::string::npos) << delay.error().message;
      EXPECT_EQ(delay.error().message, latency.error().message);
      continue;
    }
    ASSERT_TRUE(delay) << delay.error().message;
    EXPECT_EQ(delay->Ms, c.ms);
    EXPECT_EQ(LatencyOf(*delay).Delay.Text, latency->Delay.Text);
  }
}

TEST(Figures, TrafficRates) {
  auto rates = DecodeTrafficRates(R"({"up":18446744073709551615,"down":null,"note":"caf)" "\xff" R"("})");
  ASSERT_TRUE(rates) << rates.error().message;
  EXPECT_EQ(rates->Up, 18446744073709551615u);
  EXPECT_FALSE(rates->Down);
  rates = DecodeTrafficRates(R"({"Up":1,"up":2}{"down":3})");
  ASSERT_TRUE(rates);
  EXPECT_EQ(rates->Up, 2u);
  EXPECT_FALSE(rates->Down);
  for (const char* bad : {R"({"up":-1})", R"({"down":"1"})", R"({"up":1.5})"}) {
    auto failed = DecodeTrafficRates(bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error().message, DecodeTraffic(bad).error().message);
  }
}

// The names as the records name them, so every member finds its details:
// escapes read, invalid UTF-8 and lone surrogates as U+FFFD, keys matched
// as the records match them.
TEST(Figures, DetailsOfTheWantedEntries) {
  const std::string listing = R"({"x":1,"proxies":{)"
                              R"("A":{"type":"Shadow\u0073ocks","history":[{"delay":5},3,{"delay":9}]},)"
                              R"("B":{"type":7,"history":[{"delay":4},{"time":"t"}]},)"
                              R"("C":{"type":"Vmess"},)"
                              R"("bad)" "\xff" R"(":{"type":"x)" "\xfe" R"("},)"
                              R"("cut)" "\xe2\x82" R"(":{"type":"Trojan"},)"
                              R"("X\ud800":{"TYPE":"Http","hiſtory":[{"Delay":12}]},)"
                              R"("A":{"type":"Http","history":[{"delay":1}]}}})";
  const PaddedText text = PaddedText::Copy(listing);
  ASSERT_TRUE(DecodeProxies(text));
  auto details = DecodeEntryDetails(
      text, {"A", "B", "bad\xEF\xBF\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD", "X\xEF\xBF\xBD", "Missing"});
  ASSERT_TRUE(details) << details.error().message;
  EXPECT_EQ(details->size(), 5u);
  EXPECT_EQ(details->at("cut\xEF\xBF\xBD\xEF\xBF\xBD").Type, "Trojan");
  EXPECT_EQ(details->at("A").Type, "Http");  // the later entry
  EXPECT_EQ(details->at("A").LastDelay, 1);
  EXPECT_FALSE(details->at("B").Type);
  EXPECT_EQ(details->at("B").LastDelay, 0);  // the last object has no delay
  EXPECT_EQ(details->at("bad\xEF\xBF\xBD").Type, "x\xEF\xBF\xBD");
  EXPECT_EQ(details->at("X\xEF\xBF\xBD").Type, "Http");
  EXPECT_EQ(details->at("X\xEF\xBF\xBD").LastDelay, 12);

  // A key the records take for "proxies" (a long s folds onto s).
  const PaddedText folded = PaddedText::Copy(R"({"proxieſ":{"A":{"type":"Vmess","history":[{"delay":3}]}}})");
  auto found = DecodeEntryDetails(folded, {"A"});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(found->contains("A"));
  EXPECT_EQ(found->at("A").Type, "Vmess");
  EXPECT_EQ(found->at("A").LastDelay, 3);
}

}  // namespace
}  // namespace model
