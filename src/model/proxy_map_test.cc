#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "model/type.h"

namespace {

TEST(ProxyMap, KeepsOrderAndFindsEveryNameWhileGrowing) {
  model::ProxyMap map;
  EXPECT_EQ(map.Find("missing"), nullptr);
  // The names are views; their bytes stay with whoever filled the map (a
  // deque keeps each short string where it is).
  constexpr int kCount = 20000;
  std::deque<std::string> texts;
  for (int i = 0; i < kCount; ++i) {
    model::Proxy proxy;
    const std::string& text = texts.emplace_back(std::to_string(i));
    proxy.Now = text;
    map.Put(text, std::move(proxy));
  }
  ASSERT_EQ(map.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const model::Proxy* found = map.Find(std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->Now, std::to_string(i));
    EXPECT_EQ(map.Entries()[i].first, std::to_string(i));
  }
  EXPECT_EQ(map.Find("20000"), nullptr);

  // A name written again keeps its place and takes the new entry whole.
  model::Proxy replacement;
  replacement.All.push_back("member");
  map.Put("7", std::move(replacement));
  ASSERT_EQ(map.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(map.Entries()[7].first, "7");
  EXPECT_EQ(map.Find("7")->Now, "");
  ASSERT_EQ(map.Find("7")->All.size(), 1u);

  const model::ProxyMap copy = map;
  ASSERT_NE(copy.Find("19999"), nullptr);
  EXPECT_EQ(copy.Find("19999")->Now, "19999");
}

TEST(ProxyMap, FromEntriesActsLikePutInTurn) {
  // Each entry's Now tells it apart from others of the same name.
  const std::vector<std::vector<std::pair<std::string, std::string>>> listings = {
      {},
      {{"A", "1"}},
      {{"A", "1"}, {"B", "2"}, {"A", "3"}},
      {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"B", "4"}, {"C", "5"}, {"B", "6"}},
      {{"", "1"}, {"x", "2"}, {"", "3"}},
  };
  for (const auto& listing : listings) {
    model::ProxyMap put;
    std::vector<model::ProxyMap::Entry> entries;
    std::vector<std::size_t> hashes;
    for (const auto& [name, now] : listing) {
      model::Proxy proxy;
      proxy.Now = now;
      put.Put(name, proxy);
      entries.emplace_back(name, proxy);
      hashes.push_back(model::ProxyMap::HashOf(name));
    }
    // Built with the names hashed by the map, and by whoever made the entries.
    const model::ProxyMap by_map = model::ProxyMap::FromEntries(entries);
    const model::ProxyMap by_maker = model::ProxyMap::FromEntries(std::move(entries), nullptr, hashes);
    for (const model::ProxyMap* built : {&by_map, &by_maker}) {
      ASSERT_EQ(built->size(), put.size());
      for (std::size_t i = 0; i < put.size(); ++i) {
        EXPECT_EQ(built->Entries()[i].first, put.Entries()[i].first);
        EXPECT_EQ(built->Entries()[i].second.Now, put.Entries()[i].second.Now);
        ASSERT_NE(built->Find(put.Entries()[i].first), nullptr);
        EXPECT_EQ(built->Find(put.Entries()[i].first)->Now, put.Entries()[i].second.Now);
      }
    }
  }
}

}  // namespace
