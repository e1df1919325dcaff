#include "ctl/output.h"

#include <gtest/gtest.h>

#include "ctl/sparkline.h"

namespace ctl {
namespace {

TEST(Columns, TabsOnAPipeDisplayColumnsOnATerminal) {
  const std::vector<std::vector<std::string>> rows = {{"😀 e", "a\tb"}, {"xyz", "\x1b[2J"}, {"", "c"}};
  EXPECT_EQ(Columns(rows, false), "😀 e\ta\xEF\xBF\xBD" "b\nxyz\t\xEF\xBF\xBD[2J\n\tc\n");
  // The emoji takes two columns: both first cells take four.
  EXPECT_EQ(Columns(rows, true), "😀 e  a\xEF\xBF\xBD" "b\nxyz   \xEF\xBF\xBD[2J\n      c\n");
}

// Once given, the credentials stay out of cells and JSON strings alike.
TEST(Output, CredentialsAreHiddenInEveryText) {
  HideInOutput("http://u:pass1@127.0.0.1:9090", "S3CRET");
  std::string storage;
  EXPECT_EQ(Hidden("400: bad token: Bearer S3CRET", storage), "400: bad token: Bearer ***");
  EXPECT_EQ(Hidden("Get \"http://u:pass1@h/\"", storage), "Get \"http://u:***@h/\"");
  EXPECT_EQ(Hidden("plain@text", storage), "plain@text");
  EXPECT_EQ(Columns({{"m", "Bearer S3CRET"}}, false), "m\tBearer ***\n");
  std::string json;
  AppendStringField(json, "label", "S3CRET\u202e");
  EXPECT_EQ(json, R"("label":"***\u202e")");
  HideInOutput("", "");
  EXPECT_EQ(Hidden("S3CRET", storage), "S3CRET");
}

TEST(Sparkline, ScaledToTheLargest) {
  EXPECT_EQ(Sparkline({0, 7, 14}), "\u2581\u2585\u2588");  // 3.5 rounds up
  EXPECT_EQ(Sparkline({0, 0}), "\u2581\u2581");
  EXPECT_EQ(Sparkline({UINT64_MAX, 1}), "\u2588\u2581");
}

}  // namespace
}  // namespace ctl
