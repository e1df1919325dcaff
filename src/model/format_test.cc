/*
 * Tables of inputs and exact expected strings pin down the rounding, unit choice and zero trimming
 * of the two formatters, mostly at the values where the output changes shape.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "model/type.h"

namespace {

// The unit is picked before rounding, so 999500 stays in kB and reads 1000 kB. Rounding runs
// twice: 999450 becomes 999.5 at one decimal, then the half goes to even, 1000.
TEST(HumanBytes, FormatsWithDecimalUnits) {
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0 B"},           {9, "9 B"},          {10, "10 B"},         {999, "999 B"},
      {1000, "1.0 kB"},     {1049, "1.0 kB"},    {1050, "1.1 kB"},     {9949, "9.9 kB"},
      {9950, "10 kB"},      {12345, "12 kB"},    {12500, "12 kB"},     {13500, "14 kB"},
      {999449, "999 kB"},   {999450, "1000 kB"},  {999500, "1000 kB"}, {999999, "1000 kB"},  {1000000, "1.0 MB"},
      {1234567, "1.2 MB"},  {1000000000, "1.0 GB"}, {1000000000000000000, "1.0 EB"},
      // The unit is floor(ln(x) / ln(1000)) in double precision, which is
      // 5 here and 6 below.
      {999999999999999, "1.0 PB"},
      {999999999999999000, "1.0 EB"},
      // The double nearest to this count is 10^18 itself.
      {999999999999999999, "1.0 EB"},
      {std::numeric_limits<std::uint64_t>::max(), "18 EB"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every failing row, each with its input.
  for (const auto& c : cases) EXPECT_EQ(model::HumanBytes::Format(c.n), c.text) << c.n;
}

// Minutes show even when zero once there are hours; 1230 leaves the fraction 230, trimmed to
// 1.23s.
TEST(HumanLatency, FormatsAsDuration) {
  const struct {
    std::int32_t ms;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {5, "5ms"},
      {999, "999ms"},
      {1000, "1s"},
      {1001, "1.001s"},
      {1230, "1.23s"},
      {1500, "1.5s"},
      {59999, "59.999s"},
      {60000, "1m0s"},
      {65000, "1m5s"},
      {3600000, "1h0m0s"},
      {3723004, "1h2m3.004s"},
      {360000000, "100h0m0s"},
      {-5, "-5ms"},
      {-1500, "-1.5s"},
      {std::numeric_limits<std::int32_t>::max(), "596h31m23.647s"},
      {std::numeric_limits<std::int32_t>::min(), "-596h31m23.648s"},
  };
  for (const auto& c : cases) EXPECT_EQ(model::HumanLatency::Format(c.ms), c.text) << c.ms;
}

}  // namespace
