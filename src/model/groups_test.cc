#include "model/groups.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace model {
namespace {

// Only Selector entries count, "GLOBAL" (case matters) as the caller
// says, whatever its type when kept; the listing's order is kept.
TEST(Groups, SelectorsAndTheDaemonsOwnAsAsked) {
  auto of = [](std::int32_t type) { return Proxy{.All = {}, .Type = AdapterType{type}, .Now = {}}; };
  ProxyMap proxies;
  for (const auto& [name, type] : std::vector<std::pair<std::string_view, std::int32_t>>{
           {"Zeta", AdapterType::Selector}, {"GLOBAL", AdapterType::Fallback}, {"Auto", AdapterType::URLTest},
           {"Alpha", AdapterType::Selector}, {"global", AdapterType::Selector}, {"a", AdapterType::Shadowsocks}}) {
    proxies.Put(name, of(type));
  }
  auto names = [&](GlobalGroup global) {
    std::vector<std::string> out;
    for (const auto* group : Groups(proxies, global)) out.emplace_back(group->first);
    return out;
  };
  EXPECT_EQ(names(GlobalGroup::LeftOut), (std::vector<std::string>{"Zeta", "Alpha", "global"}));
  EXPECT_EQ(names(GlobalGroup::Kept), (std::vector<std::string>{"Zeta", "GLOBAL", "Alpha", "global"}));
  EXPECT_FALSE(IsGroup("GLOBAL", of(AdapterType::Selector), GlobalGroup::LeftOut));
  EXPECT_TRUE(IsGroup("GLOBAL", of(AdapterType::Direct), GlobalGroup::Kept));
}

TEST(ProbeVerdict, OnlyTheDaemonsTwoStatuses) {
  EXPECT_EQ(ProbeVerdict(503), "Error");
  EXPECT_EQ(ProbeVerdict(504), "Timeout");
  for (const long other : {0L, 200L, 500L, 502L, 505L, 5030L}) EXPECT_FALSE(ProbeVerdict(other)) << other;
}

}  // namespace
}  // namespace model
