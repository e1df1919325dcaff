/*
 * Feeds the decoders short JSON texts that mix valid values with wrong types, numbers out of
 * range, repeated keys and broken UTF-8, and checks which of these fail and which are tolerated.
 */
#include "ctl/decode.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(Decode, DelayAndRates) {
  EXPECT_EQ(DecodeDelay(R"({"delay":120})").value(), 120);
  EXPECT_EQ(DecodeDelay(R"({"DELAY":7,"x":[1,{"y":2}]})").value(), 7);
  EXPECT_EQ(DecodeDelay(R"({"delay":null})").value(), 0);
  EXPECT_FALSE(DecodeDelay(R"({"delay":"1"})"));
  // This is 2^32, whose low 32 bits are all zero: without the range check it would pass as a delay
  // of 0.
  EXPECT_FALSE(DecodeDelay(R"({"delay":4294967296})"));

  // The 0xFF byte in "note" sends the text through the mended second attempt, although no decoder
  // wants that field. The "up" value is the largest 64-bit number.
  auto rates = DecodeRates(R"({"up":18446744073709551615,"down":null,"note":"caf)" "\xff" R"("})");
  ASSERT_TRUE(rates) << rates.error().message;
  EXPECT_EQ(rates->Up, 18446744073709551615u);
  EXPECT_FALSE(rates->Down);
  EXPECT_FALSE(DecodeRates(R"({"up":-1})"));
}

TEST(Decode, DetailsOfTheWantedEntries) {
  const std::string listing = R"({"proxies":{)"
                              R"("A":{"type":"Shadow\u0073ocks","history":[{"delay":5},3,{"delay":9}]},)"
                              R"("B":{"type":7,"history":[{"delay":4},{"time":"t"}]},)"
                              R"("C":{"type":"Vmess"},)"
                              R"("bad)" "\xff" R"(":{"type":"x)" "\xfe" R"("},)"
                              R"("cut)" "\xe2\x82" R"(":{"type":"Trojan"},)"
                              R"("A":{"type":"Http","history":[{"delay":1}]}}})";
  // Each invalid byte a U+FFFD, as the records name the member.
  auto details = DecodeDetails(listing, {"A", "B", "bad\xEF\xBF\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD"});
  ASSERT_TRUE(details) << details.error().message;
  // Six entries are written, but "C" is not wanted and "A" counts once.
  EXPECT_EQ(details->size(), 4u);
  EXPECT_EQ(details->at("cut\xEF\xBF\xBD\xEF\xBF\xBD").Type, "Trojan");
  EXPECT_EQ(details->at("A").Type, "Http");  // the later entry
  EXPECT_EQ(details->at("A").LastDelay, 1);
  EXPECT_FALSE(details->at("B").Type);
  EXPECT_EQ(details->at("B").LastDelay, 0);  // the last object has no delay
  EXPECT_EQ(details->at("bad\xEF\xBF\xBD").Type, "x\xEF\xBF\xBD");
}

TEST(Decode, MendUtf8) {
  // The truncated sequence E2 82 yields two replacement characters, one for each byte.
  EXPECT_EQ(MendUtf8("a\xff" "b\xe2\x82" "c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c");
  EXPECT_EQ(MendUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace ctl
