// NO_COLOR through the real program on a pseudo-terminal: the marks lose
// their colour and nothing else (their resets stay), the current member's mark in a proxy row
// included; without the variable, or with it empty, every byte is coloured
// as before.

#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/screens/screen_session.h"
#include "tests/support/paths.h"
#include "tests/support/settings.h"

namespace {

using screens::kExitRow;
using screens::kSelectProxyRow;
using screens::Patience;

const char kScenario[] = R"({"mode":"global","listing":{"proxies":{
  "GLOBAL":{"type":"Selector","all":["x","y"],"now":"y"}}}})";

const std::string kSelect = "\x1b[1m\xe2\x96\xb8\x1b[0m";  // bold ▸, the same either way
const std::string kGood = "\xe2\x9c\x94";                  // ✔
const std::string kReset = "\x1b[0m";

struct Case {
  const char* name;
  std::vector<std::string> extra_env;
  std::string initial, good, chosen_mark;
};

const Case kCases[] = {
    {"unset", {}, "\x1b[34m?\x1b[0m", "\x1b[32m" + kGood + "\x1b[0m", "\x1b[32m\x1b[32m" + kGood + "\x1b[0m"},
    {"empty", {"NO_COLOR="}, "\x1b[34m?\x1b[0m", "\x1b[32m" + kGood + "\x1b[0m",
     "\x1b[32m\x1b[32m" + kGood + "\x1b[0m"},
    {"set", {"NO_COLOR=1"}, "?" + kReset, kGood + kReset, kGood + kReset},
};

TEST(NoColor, MarksLoseTheirColourAndKeepTheirCharacters) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto daemon = testsupport::StandinDaemon::Start({}, kScenario);
    ASSERT_TRUE(daemon.has_value()) << daemon.error().message;
    testsupport::TempDir home;
    ASSERT_TRUE(testsupport::WriteSettings(home.path(), daemon->BaseUrl(), "").has_value());

    testsupport::PtySession::Options options;
    options.argv = {testsupport::ZorvaCliPath()};
    options.env = testsupport::ProgramEnv(home.path());
    options.env.insert(options.env.end(), c.extra_env.begin(), c.extra_env.end());
    options.separate_stderr = true;
    auto pty = testsupport::PtySession::Start(options);
    ASSERT_TRUE(pty.has_value()) << pty.error().message;

    // The label's mark and the highlighted row's bold mark.
    ASSERT_TRUE(pty->WaitFor("\x1b[2K\r" + c.initial + " Function Select: ", 0, Patience())) << pty->Output();
    ASSERT_TRUE(pty->WaitFor(kSelect + " \x1b[4mProxy Type\x1b[0m", 0, Patience())) << pty->Output();
    ASSERT_TRUE(pty->WaitFor("Exit\r\n", 0, Patience())) << pty->Output();

    // The current member's mark, which the proxy row carries itself.
    std::size_t from = pty->Mark();
    pty->Send(std::string(kSelectProxyRow, 'j') + "\r");
    ASSERT_TRUE(pty->WaitFor("    y " + c.good + "\r\n", from, Patience())) << pty->Output().substr(from);

    // The closing line of a choice: the chosen mark, then the faint text.
    from = pty->Mark();
    pty->Send("jj\r");
    ASSERT_TRUE(pty->WaitFor("\x1b[2K\r" + c.chosen_mark + " \x1b[2my " + c.good, from, Patience()))
        << pty->Output().substr(from);
    ASSERT_TRUE(pty->WaitFor("Exit\r\n", from, Patience())) << pty->Output().substr(from);
    pty->Send(std::string(kExitRow, 'j') + "\r");
    auto status = pty->WaitExit(Patience());
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << pty->Output();

    // Without colour, no colour parameter at all, and the other styles stay.
    const std::string& out = pty->Output();
    if (c.extra_env == std::vector<std::string>{"NO_COLOR=1"}) {
      for (const char* colour : {"\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m"}) {
        EXPECT_EQ(out.find(colour), std::string::npos) << colour;
      }
      EXPECT_NE(out.find("\x1b[2mUse the arrow keys to navigate:\x1b[0m"), std::string::npos);
    }
  }
}

}  // namespace
