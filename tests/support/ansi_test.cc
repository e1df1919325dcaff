/*
 * Runs StripAnsi over a table of raw terminal output and compares each result with the text
 * expected to remain.
 */
#include "tests/support/ansi.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(StripAnsi, DropsControlSequencesOnly) {
  struct Case {
    std::string raw, plain;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x1b7" would
  // be one escape.
  const Case cases[] = {
      {"\x1b[1m\xE2\x96\xB8\x1b[0m \x1b[4mExit\x1b[0m", "▸ Exit"},
      {"\x1b[?25l\x1b[2K\rrow\r\n\x1b[1A\x1b[1B", "\rrow\r\n"},
      {"\x1b[38;5;196mred\x1b[m", "red"},
      {"\x1b]0;title\x07" "after", "after"},
      {"\x1b]0;title\x1b\\after", "after"},
      {"\x1b" "7saved\x1b" "8", "saved"},
      {"plain \xEF\xBC\x9A text", "plain ： text"},
      {"cut\x1b[3", "cut"},
      {"cut\x1b", "cut"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripAnsi(c.raw), c.plain) << c.raw;
}

}  // namespace
}  // namespace testsupport
