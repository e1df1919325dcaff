/*
 * Pins down that RawMember returns a top-level member's text byte for byte, and that ValueLength
 * measures one value and refuses text that ends inside it.
 */
#include "json_span.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(RawMember, KeepsTheValueAsWritten) {
  const std::string json = R"( { "mode" : "rule", "tricky": "}]\"{",
    "listing" : {"proxies":{"A":{"type":"Sel\u0065ctor"},"A":{"type":"Direct"},"B]":[1, {"x":"}"}]}} ,
    "n": -1.5e3, "last": [] })";
  EXPECT_EQ(RawMember(json, "mode"), R"("rule")");
  EXPECT_EQ(RawMember(json, "listing"),
            R"({"proxies":{"A":{"type":"Sel\u0065ctor"},"A":{"type":"Direct"},"B]":[1, {"x":"}"}]}})");
  EXPECT_EQ(RawMember(json, "n"), "-1.5e3");
  EXPECT_EQ(RawMember(json, "last"), "[]");
  EXPECT_EQ(RawMember(json, "proxies"), std::nullopt);  // only top-level members
  EXPECT_EQ(RawMember("[1]", "a"), std::nullopt);
}

TEST(ValueLength, FailsOnUnclosedValues) {
  EXPECT_EQ(ValueLength(R"({"a":[1,2})"), std::nullopt);
  EXPECT_EQ(ValueLength(R"("abc)"), std::nullopt);
  // The bracket inside the string does not count, so the object is 9 characters long and the
  // trailing xyz is left out.
  EXPECT_EQ(ValueLength(R"({"a":"]"}xyz)"), 9u);
}

}  // namespace
}  // namespace standin
