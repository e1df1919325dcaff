#include "util/no_color.h"

#include <gtest/gtest.h>

namespace {

TEST(NoColor, OnlyANonEmptyValueTurnsColourOff) {
  EXPECT_TRUE(util::ColourWantedWith(nullptr));
  EXPECT_TRUE(util::ColourWantedWith(""));
  EXPECT_FALSE(util::ColourWantedWith("1"));
  EXPECT_FALSE(util::ColourWantedWith("0"));  // any text, even one that reads as "no"
  EXPECT_FALSE(util::ColourWantedWith(" "));
}

}  // namespace
