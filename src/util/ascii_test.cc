/*
 * Checks the ASCII helpers at the edges of their ranges, and that bytes outside ASCII pass through
 * unchanged.
 */
#include "util/ascii.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Ascii, LowerCasesOnlyAsciiLetters) {
  // `@` and `[` sit just before `A` and just after `Z`, so a range one too wide would change them.
  EXPECT_EQ(ToLowerAscii(std::string_view("HTTP://Host-Ä\xc3\x84Z@[]")), "http://host-\xc3\x84\xc3\x84z@[]");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("No_Proxy", "NO_PROXY"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("no_proxy", "no_prox"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xc3\xa4", "\xc3\x84"));
}

TEST(Ascii, HexDigitsBothWays) {
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(HexDigitValue(kHexDigitsLower[v]), v);
    EXPECT_EQ(HexDigitValue(kHexDigitsUpper[v]), v);
  }
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(HexDigitValue(c), -1) << c;
  std::string out;
  AppendPercentEscape(out, ' ');
  AppendPercentEscape(out, 0xFF);
  AppendPercentEscape(out, 0x0A);
  EXPECT_EQ(out, "%20%FF%0A");
}

}  // namespace
}  // namespace util
