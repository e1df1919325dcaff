#include "util/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace util {
namespace {

std::vector<int> freed;

struct CountedTraits {
  using Handle = int;
  static constexpr int kNone = 0;
  static void Free(int handle) { freed.push_back(handle); }
};
using Counted = UniqueHandle<CountedTraits>;

TEST(UniqueHandleTest, EachHandleIsLetGoOfOnceByItsLastOwner) {
  freed.clear();
  {
    Counted a(1);
    Counted b(std::move(a));
    EXPECT_FALSE(a.valid());
    Counted c(2);
    c = std::move(b);  // lets go of 2, takes 1
    EXPECT_EQ(freed, std::vector<int>{2});
    EXPECT_EQ(c.get(), 1);
    c.Reset(3);
    EXPECT_EQ(freed, (std::vector<int>{2, 1}));
    Counted none;
    none = Counted();
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 1, 3}));
}

TEST(UniqueHandleTest, ReleasedHandleIsNotLetGoOf) {
  freed.clear();
  {
    Counted a(4);
    EXPECT_EQ(a.Release(), 4);
    EXPECT_FALSE(a);
  }
  EXPECT_TRUE(freed.empty());
}

}  // namespace
}  // namespace util
