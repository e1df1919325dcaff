/*
 * Tests the splitting and decoding of request targets against expected results, including escaped
 * separators, malformed escapes and a parameter without a value.
 */
#include "path.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(DecodePath, EncodedSlashStaysInsideItsSegment) {
  struct Case {
    std::string raw;
    std::optional<std::vector<std::string>> segments;
  };
  // A plus stays a plus in a path, "/" gives an empty list and not a failure, and the last two
  // rows hold a bad digit and an escape cut short.
  const Case cases[] = {
      {"/proxies/A%20B%2FC/delay", std::vector<std::string>{"proxies", "A B/C", "delay"}},
      {"/proxies/%F0%9F%87%AF%F0%9F%87%B5%20Tokyo%2F02", std::vector<std::string>{"proxies", "🇯🇵 Tokyo/02"}},
      {"/proxies/a+b%23%3F%25", std::vector<std::string>{"proxies", "a+b#?%"}},
      {"/", std::vector<std::string>{}},
      {"/configs", std::vector<std::string>{"configs"}},
      {"/proxies/%zz", std::nullopt},
      {"/proxies/%2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePath(c.raw), c.segments) << c.raw;
}

TEST(SplitTarget, PathAndQueryStayRaw) {
  Target t = SplitTarget("/proxies/A%20B/delay?timeout=5000&url=https%3A%2F%2Fx");
  EXPECT_EQ(t.path, "/proxies/A%20B/delay");
  EXPECT_EQ(t.query, "timeout=5000&url=https%3A%2F%2Fx");
  EXPECT_EQ(SplitTarget("/logs").query, "");
}

TEST(QueryParam, FormDecodesNamesAndValues) {
  const std::string q = "timeout=5000&url=https%3A%2F%2Fa.example%2Fb+c&flag";
  EXPECT_EQ(QueryParam(q, "timeout"), "5000");
  // In a query the plus of "b+c" becomes a space.
  EXPECT_EQ(QueryParam(q, "url"), "https://a.example/b c");
  // A bare name is present with an empty value, unlike the missing one below.
  EXPECT_EQ(QueryParam(q, "flag"), "");
  EXPECT_EQ(QueryParam(q, "missing"), std::nullopt);
}

}  // namespace
}  // namespace standin
