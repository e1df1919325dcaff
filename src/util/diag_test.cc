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
  // Message text from the daemon cannot drive the terminal; its line feed stays the line's end.
  EXPECT_TRUE(util::DiagnosticText("400: \x1b]0;x\x07" "bad\n").ends_with(" 400: \xef\xbf\xbd]0;x\xef\xbf\xbd" "bad\n"));
}

}  // namespace
