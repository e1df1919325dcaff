/*
 * Exercises TRY through small functions that succeed or fail on request, so that its early return
 * shows in what they return. Number, Check and Owned make the values and failures; Twice, Both and
 * MoveOnly pass them on through TRY.
 */
#include "util/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace util {
namespace {

Result<int> Number(bool ok) {
  if (!ok) return Fail("no number");
  return 7;
}

Status Check(bool ok) {
  if (!ok) return Fail("check failed");
  return {};
}

Result<std::unique_ptr<int>> Owned() { return std::make_unique<int>(3); }

Result<std::string> Twice(bool ok) {
  int n = TRY(Number(ok));
  return std::to_string(n * 2);
}

Status Both(bool first, bool second) {
  TRY(Check(first));
  TRY(Check(second));
  return {};
}

// A unique_ptr cannot be copied, so this compiles only while TRY moves the value out of the
// result.
Result<int> MoveOnly() {
  std::unique_ptr<int> p = TRY(Owned());
  return *p;
}

TEST(Try, YieldsTheValueOrPassesTheErrorUpUnchanged) {
  EXPECT_EQ(Twice(true).value(), "14");
  ASSERT_FALSE(Twice(false));
  EXPECT_EQ(Twice(false).error().message, "no number");
  EXPECT_EQ(MoveOnly().value(), 3);
}

TEST(Try, StopsAtTheFirstFailedStatus) {
  EXPECT_TRUE(Both(true, true));
  EXPECT_EQ(Both(false, true).error().message, "check failed");
  EXPECT_EQ(Both(true, false).error().message, "check failed");
}

TEST(Try, KeepsTheRefusalWhole) {
  auto refused = []() -> Status {
    return std::unexpected(Error{"404: gone", ErrorKind::Refused, 404, "http://h/x"});
  };
  // The failure crosses from a Status to a Result<int>: only the Error is carried over, and its
  // fields must all arrive.
  auto up = [&]() -> Result<int> {
    TRY(refused());
    return 1;
  };
  EXPECT_EQ(up().error().kind, ErrorKind::Refused);
  EXPECT_EQ(up().error().status, 404);
  EXPECT_EQ(up().error().url, "http://h/x");
  EXPECT_EQ(up().error().message, "404: gone");
}

}  // namespace
}  // namespace util
