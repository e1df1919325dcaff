/*
 * Checks that the built-in and generated listings refer only to names they contain, and that
 * Select gives the right status and changes what EntryJson shows. The listings are read back from
 * their JSON text with simdjson, so the writer is tested along with the data.
 */
#include "listing.h"

#include <set>

#include <gtest/gtest.h>
#include <simdjson.h>

namespace standin {
namespace {

/// Every group's members and current member name entries of the listing.
void ExpectConsistent(const Listing& listing) {
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(listing.ProxiesJson());
  std::set<std::string> names;
  for (auto [name, entry] : root["proxies"].get_object()) names.insert(std::string(name));
  // The set drops repeats, so equal counts also show that no two entries share a name.
  EXPECT_EQ(names.size(), listing.size());
  for (auto [name, entry] : root["proxies"].get_object()) {
    simdjson::dom::array all;
    // Single proxies are written without an "all" key, so the failed lookup skips them.
    if (entry["all"].get(all) != simdjson::SUCCESS) continue;
    std::set<std::string> members;
    for (auto member : all) {
      EXPECT_TRUE(names.contains(std::string(member.get_string().value()))) << name;
      members.insert(std::string(member.get_string().value()));
    }
    EXPECT_TRUE(members.contains(std::string(entry["now"].get_string().value()))) << name;
  }
  EXPECT_TRUE(names.contains("GLOBAL"));
}

TEST(Listing, BuiltInAndGeneratedListingsHangTogether) {
  ExpectConsistent(Listing(DefaultEntries()));
  Listing big(GeneratedEntries(5000));
  ExpectConsistent(big);
  EXPECT_TRUE(big.Has("🇭🇰 Hong Kong 0001"));
  // Number 5000 has i = 4999, and 4999 % 8 = 7 picks the last region.
  EXPECT_TRUE(big.Has("🇹🇼 Taipei 5000"));
}

TEST(Listing, SelectChecksGroupAndMember) {
  Listing listing(DefaultEntries());
  struct Case {
    std::string group, member;
    int status;
  };
  const Case cases[] = {
      {"Streaming 📺", "🇯🇵 Tokyo/02", 204},
      {"Nope", "DIRECT", 404},
      {"Auto", "🇭🇰 Hong Kong 01", 400},  // a URLTest picks for itself
      {"Proxy", "Not a member", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(listing.Select(c.group, c.member).status, c.status) << c.group;
  // Confirms that the 204 above really stored the new member.
  EXPECT_NE(listing.EntryJson("Streaming 📺")->find(R"("now":"🇯🇵 Tokyo/02")"), std::string::npos);
}

}  // namespace
}  // namespace standin
