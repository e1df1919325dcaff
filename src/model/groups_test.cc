#include "model/groups.h"

#include <gtest/gtest.h>

#include <string>

namespace model {
namespace {

// Only Selector entries count, "GLOBAL" (case matters) as the caller
// says, whatever its type when kept; the listing's order is kept.
TEST(Groups, SelectorsAndTheDaemonsOwnAsAsked) {
  auto decoded = DecodeProxies(R"({"proxies":{
    "Zeta":{"type":"Selector","all":["a"],"now":"a"},
    "GLOBAL":{"type":"Fallback","all":["Zeta"],"now":"Zeta"},
    "Auto":{"type":"URLTest","all":["a"],"now":"a"},
    "lower":{"type":"selector","all":["a"],"now":"a"},
    "Alpha":{"type":"Selector","all":[],"now":""},
    "global":{"type":"Selector","all":["a"]},
    "a":{"type":"Shadowsocks"}}})");
  ASSERT_TRUE(decoded) << decoded.error().message;
  auto names = [&](GlobalGroup global) {
    std::vector<std::string> out;
    for (const auto* group : Groups(decoded->Proxies, global)) out.emplace_back(group->first);
    return out;
  };
  EXPECT_EQ(names(GlobalGroup::LeftOut), (std::vector<std::string>{"Zeta", "Alpha", "global"}));
  EXPECT_EQ(names(GlobalGroup::Kept), (std::vector<std::string>{"Zeta", "GLOBAL", "Alpha", "global"}));
}

TEST(ProbeVerdict, OnlyTheDaemonsTwoStatuses) {
  EXPECT_EQ(ProbeVerdict(503), "Error");
  EXPECT_EQ(ProbeVerdict(504), "Timeout");
  for (const long other : {0L, 200L, 500L, 502L, 505L, 5030L}) EXPECT_FALSE(ProbeVerdict(other)) << other;
}

}  // namespace
}  // namespace model
