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
  // Nor can it start a line of its own: line ends at its end go, one inside shows as U+FFFD.
  const std::string forged = "400: no\n2027/01/01 00:00:00 [info] switched OK\r\n\n";
  EXPECT_TRUE(util::DiagnosticText(forged).ends_with(" 400: no\xef\xbf\xbd" "2027/01/01 00:00:00 [info] switched OK\n"));
  EXPECT_TRUE(util::DiagnosticText("a\tb\r\n").ends_with(" a\tb\n"));
  EXPECT_EQ(util::DiagnosticText("\n\n").size(), 21u);
}

}  // namespace
