#include "scenario.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(ParseScenario, ReadsEveryPart) {
  auto s = ParseScenario(R"({
    "mode": "Global",
    "listing": {"proxies": {"G": {"type": "Sel\u0065ctor", "all": ["a"]}}},
    "configs": {"status": 401, "body": "{\"message\":\"Unauthorized\"}"},
    "put_proxies": {"status": 400, "body": "bad request\n"},
    "delay": {"A": {"ms": 120}, "B": {"ms": 5, "status": 503}, "*": {"ms": 1, "status": 504, "body": "x"},
              "D": [{"ms": 20}, {"ms": 900, "status": 504}]},
    "logs": {"lines": ["one\r", "two"], "interval_ms": 10, "end": true, "repeat": 3,
             "no_final_newline": true, "line_of_length": {"index": 1, "length": 70000}}
  })");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->mode, "Global");
  EXPECT_EQ(s->listing, R"({"proxies": {"G": {"type": "Sel\u0065ctor", "all": ["a"]}}})");
  ASSERT_TRUE(s->configs);
  EXPECT_EQ(s->configs->status, 401);
  EXPECT_EQ(s->put_proxies->body, "bad request\n");
  EXPECT_FALSE(s->patch_configs);
  EXPECT_EQ(s->delay.at("A").at(0).ms, 120);
  EXPECT_EQ(s->delay.at("A").at(0).status, 200);
  EXPECT_EQ(s->delay.at("B").at(0).status, 503);
  EXPECT_EQ(s->delay.at("*").at(0).body, "x");
  ASSERT_EQ(s->delay.at("D").size(), 2u);
  EXPECT_EQ(s->delay.at("D")[1].ms, 900);
  EXPECT_EQ(s->delay.at("D")[1].status, 504);
  ASSERT_TRUE(s->logs);
  EXPECT_FALSE(s->traffic);
  ASSERT_EQ(s->logs->lines.size(), 3u);
  EXPECT_EQ(s->logs->lines[0], "one\r");
  EXPECT_EQ(s->logs->lines[1].size(), 70000u);
  EXPECT_EQ(s->logs->lines[2], "two");
  EXPECT_EQ(s->logs->repeat, 3u);
  EXPECT_TRUE(s->logs->end);
  EXPECT_TRUE(s->logs->no_final_newline);
}

// A member's delay written twice is its later script, one or a sequence,
// as every other part of a scenario written twice.
TEST(ParseScenario, ALaterDelayReplacesAnEarlierOne) {
  auto s = ParseScenario(R"({"delay": {"A": {"ms": 1}, "A": [{"ms": 2}, {"ms": 3}],
                                       "B": [{"ms": 4}, {"ms": 5}], "B": {"ms": 6}}})");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  ASSERT_EQ(s->delay.at("A").size(), 2u);
  EXPECT_EQ(s->delay.at("A")[0].ms, 2);
  ASSERT_EQ(s->delay.at("B").size(), 1u);
  EXPECT_EQ(s->delay.at("B")[0].ms, 6);
}

TEST(ParseScenario, ReadsListingFaults) {
  const std::pair<const char*, ListingFault> cases[] = {
      {R"({"listing_fault": "endless"})", ListingFault::kEndless},
      {R"({"listing_fault": "too_long"})", ListingFault::kTooLong},
      {R"({"listing_fault": "short"})", ListingFault::kShort},
      {R"({})", ListingFault::kNone},
  };
  for (const auto& [json, fault] : cases) {
    auto s = ParseScenario(json);
    ASSERT_TRUE(s.has_value()) << json << ": " << s.error().message;
    EXPECT_EQ(s->listing_fault, fault) << json;
  }
}

TEST(ParseScenario, RejectsMistakes) {
  for (const char* bad : {
           R"({"mdoe": "rule"})",
           R"({"delay": {"A": {"ms": "120"}}})",
           R"({"logs": {"lines": [1]}})",
           R"({"configs": {"status": 99}})",
           R"([1])",
           R"({"mode": )",
           R"({"listing_fault": "forever"})",
       }) {
    // The inputs cover a misspelt key, a number given as a string, a non-string line, status 99, a
    // top-level array, truncated JSON and an unknown fault name.
    EXPECT_FALSE(ParseScenario(bad).has_value()) << bad;
  }
}

TEST(LogLineOfLength, IsJsonOfExactLength) {
  for (std::size_t n : {65536u, 65537u, 70000u}) {
    std::string line = LogLineOfLength(n);
    // The fixed text around the payload takes 26 + 2 bytes, so a length of 65536 leaves 65508 for
    // the payload.
    EXPECT_EQ(line.size(), n);
    EXPECT_TRUE(line.starts_with(R"({"type":"info","payload":")"));
    EXPECT_TRUE(line.ends_with(R"("})"));
  }
}

}  // namespace
}  // namespace standin
