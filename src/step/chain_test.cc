#include "step/chain.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace step {
namespace {

/// A screen that hands over to a new one of its kind until `left` runs
/// out, and counts how many screens exist at once.
struct Hop : Step {
  static inline int alive = 0, most_alive = 0, runs = 0;

  explicit Hop(int left, const char* error = nullptr) : left(left), error(error) {
    most_alive = std::max(most_alive, ++alive);
  }
  ~Hop() override { --alive; }

  util::Result<std::unique_ptr<Step>> Run() override {
    ++runs;
    if (left == 0) {
      if (error != nullptr) return util::Fail(error);
      return nullptr;
    }
    return std::make_unique<Hop>(left - 1, error);
  }

  int left;
  const char* error;
};

TEST(RunChainTest, ManyScreenChangesTakeNoGrowingMemory) {
  Hop::alive = Hop::most_alive = Hop::runs = 0;
  ASSERT_TRUE(RunChain(std::make_unique<Hop>(100000)).has_value());
  EXPECT_EQ(Hop::runs, 100001);
  EXPECT_LE(Hop::most_alive, 2);  // the running step and the one it named
  EXPECT_EQ(Hop::alive, 0);
}

TEST(RunChainTest, ErrorOfALaterStepComesBackUnchanged) {
  Hop::alive = Hop::runs = 0;
  auto ended = RunChain(std::make_unique<Hop>(3, "400: bad request\n"));
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().message, "400: bad request\n");
  EXPECT_EQ(Hop::runs, 4);
  EXPECT_EQ(Hop::alive, 0);
}

}  // namespace
}  // namespace step
