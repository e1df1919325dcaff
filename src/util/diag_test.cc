#include "util/diag.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(Diag, TimestampedLineEndsOnceWithLineFeed) {
  const std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*\n)");
  EXPECT_TRUE(std::regex_match(util::DiagnosticText("timeout"), shape));
  EXPECT_TRUE(util::DiagnosticText("timeout").ends_with(" timeout\n"));
  EXPECT_TRUE(util::DiagnosticText("400: bad request\n").ends_with(" 400: bad request\n"));
  EXPECT_EQ(util::DiagnosticText("").size(), 21u);
}

}  // namespace
