/*
 * Checks the helpers behind the proxy screen, the filter for switchable groups and the builder of
 * member rows, without a terminal or a daemon. Small JSON listings go through
 * model::DecodeProxies, so the helpers see maps built by the decoder rather than by hand.
 */
#include "step/switch_proxy.h"

#include <gtest/gtest.h>

namespace step {
namespace {

model::ProxyMap listing(std::string_view json) {
  auto decoded = model::DecodeProxies(json);
  // The message is streamed only when the check fails, so error() is not touched for a listing
  // that decoded.
  EXPECT_TRUE(decoded.has_value()) << decoded.error().message;
  return decoded ? std::move(decoded->Proxies) : model::ProxyMap{};
}

// Only Selector entries count, "GLOBAL" never (case matters), and the
// listing's order is kept.
TEST(SelectorGroups, SelectorsButGlobalInListingOrder) {
  // "Alpha" has no members and still counts, since only type and name are looked at, while "lower"
  // drops out because its type is spelled "selector".
  model::ProxyMap proxies = listing(R"({"proxies":{
    "Zeta":{"type":"Selector","all":["a"],"now":"a"},
    "GLOBAL":{"type":"Selector","all":["Zeta"],"now":"Zeta"},
    "Auto":{"type":"URLTest","all":["a"],"now":"a"},
    "lower":{"type":"selector","all":["a"],"now":"a"},
    "Back":{"type":"Fallback","all":["a"],"now":"a"},
    "Alpha":{"type":"Selector","all":[],"now":""},
    "global":{"type":"Selector","all":["a"]},
    "a":{"type":"Shadowsocks"}}})");
  EXPECT_EQ(selectorGroups(proxies), (std::vector<std::string>{"Zeta", "Alpha", "global"}));
  EXPECT_TRUE(selectorGroups(listing(R"({"proxies":{"GLOBAL":{"type":"Selector"}}})")).empty());
}

TEST(MemberRows, LatencyRowThenMembersWithTheirOwnCurrentMember) {
  model::ProxyMap proxies = listing(R"({"proxies":{
    "Group":{"type":"Selector","all":["Inner","plain","ghost","plain"],"now":"plain"},
    "Inner":{"type":"Selector","all":["plain"],"now":"plain"},
    "plain":{"type":"Vmess"}}})");
  const model::Proxy& group = *proxies.Find("Group");
  std::vector<model::ProxyName> rows;
  for (std::size_t i = 0; i < memberRowCount(group); ++i) rows.push_back(memberRow(proxies, group, i));

  struct Want {
    bool now;
    model::RowKind item_type;
    std::string name, extra;
  };
  using enum model::RowKind;
  // Row i shows All[i - 1]. Rows 2 and 4 are both marked because memberRow compares names with the
  // group's current member, not positions.
  const Want want[] = {{false, LatencyTest, "Latency Test", ""},
                       {false, Member, "Inner", "plain"},
                       {true, Member, "plain", ""},
                       {false, Member, "ghost", ""},  // no entry of its own
                       {true, Member, "plain", ""}};
  // Must stop the test on a mismatch, as the loop indexes `want` by the row count: four members
  // plus the latency row make five.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Now, want[i].now);
    EXPECT_EQ(rows[i].ItemType, want[i].item_type);
    EXPECT_EQ(rows[i].Name, want[i].name);
    EXPECT_EQ(rows[i].ExtraInfo, want[i].extra);
  }
}

TEST(MemberRows, AGroupWithoutMembersHasOnlyTheLatencyRow) {
  model::ProxyMap proxies;
  const model::Proxy group;
  // No members still give 0 + 1 rows, and row 0 is answered before All is indexed.
  ASSERT_EQ(memberRowCount(group), 1u);
  model::ProxyName row = memberRow(proxies, group, 0);
  EXPECT_EQ(row.Name, "Latency Test");
  EXPECT_EQ(row.ItemType, model::RowKind::LatencyTest);
}

}  // namespace
}  // namespace step
