#include "model/log_line.h"

#include <gtest/gtest.h>

#include <regex>

namespace model {
namespace {

// Text not known to be printable is filtered; known printable text goes
// out as it is, and reads the same as when filtered.
TEST(LogLine, PrefixLevelAndPayload) {
  struct Case {
    LogView log;
    std::string want;  // after the date and time
  };
  const Case cases[] = {
      {{Info, "plain", true}, "[info] plain\n"},
      {{Info, "plain", false}, "[info] plain\n"},
      {{Error, "a\x1b[31mb\nc", false}, "[error] a\xef\xbf\xbd[31mb\xef\xbf\xbd" "c\n"},
      {{Silent, "", true}, "[silent] \n"},
  };
  const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  for (const Case& c : cases) {
    std::string out = "kept";
    AppendLogLine(out, c.log);
    ASSERT_TRUE(out.starts_with("kept")) << out;
    out.erase(0, 4);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, stamp)) << out;
    EXPECT_EQ(out.substr(m.length()), c.want);
  }
}

}  // namespace
}  // namespace model
