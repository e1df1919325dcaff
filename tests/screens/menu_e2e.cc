// The main menu and the mode switch, run as a user runs them.

#include <sys/wait.h>

#include "tests/screens/screen_session.h"
#include "tests/support/refusing_port.h"
#include "tests/support/settings.h"

namespace screens {
namespace {

// Rows in the order the menu draws them. menuRows looks for these texts and
// FirstFrameIsTheFullMenu builds its expected bytes from them, so a renamed row has to be renamed
// here too.
const char* const kFullMenu[] = {"Proxy Type", "Select Proxy", "Realtime Traffic",
                                 "Proxy Log",  "CLI config",   "Exit"};
// The comma is the full-width one, U+FF0C, and the text is compared byte for byte.
const std::string kCannotConnect = "Cannot connect to Zorva\uFF0Cplease check zorva configuration.\r\n";

// The rows of the main menu drawn after `from`, in order.
std::vector<std::string> menuRows(const std::string& output, std::size_t from) {
  std::vector<std::string> rows;
  // Searching starts at the label, so a closing line or message drawn between `from` and the label
  // is not taken for a row. Without a label the result is empty.
  std::size_t label = output.find("Function Select: ", from);
  if (label == std::string::npos) return rows;
  // "Exit" is the last row, so its line end bounds the frame and rows of a later frame stay out.
  std::size_t end = output.find("Exit\r\n", label);
  for (const char* row : kFullMenu) {
    // The row "Exit" itself starts exactly at `end`, hence `<=`. The result follows the order of
    // kFullMenu because the loop runs over that.
    std::size_t at = output.find(row, label);
    if (at != std::string::npos && at <= end) rows.emplace_back(row);
  }
  return rows;
}

bool exitedWith(std::optional<int> status, int code) {
  // An absent status counts as a failure, and so does death by a signal: WEXITSTATUS means
  // something only once WIFEXITED holds.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class MenuTest : public ScreenTest {
 protected:
  /// Checks the first menu: the full one when `connects`, else the
  /// connection failure and the two rows "CLI config" and "Exit"; then
  /// leaves through "Exit" with status 0 and nothing on standard error.
  void ExpectFirstMenuThenExit(bool connects) {
    // Reads the output as it stands, so callers must have waited for the menu before calling this.
    const std::vector<std::string> rows = menuRows(pty->Output(), 0);
    // One comparison serves both cases: the failure text must open the output when `connects` is
    // false and must not when it is true.
    EXPECT_EQ(!pty->Output().starts_with(kCannotConnect), connects) << pty->Output();
    if (connects) {
      EXPECT_EQ(rows, std::vector<std::string>(std::begin(kFullMenu), std::end(kFullMenu)));
    } else {
      EXPECT_EQ(rows, (std::vector<std::string>{"CLI config", "Exit"}));
    }
    // kExitRow counts in the full menu; in the two-row menu "Exit" is row 1, counted from 0.
    Pick(connects ? kExitRow : 1);
    EXPECT_TRUE(exitedWith(Exit(), 0));
    EXPECT_EQ(pty->Stderr(), "");
  }
};

TEST_F(MenuTest, FirstFrameIsTheFullMenu) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();

  // The whole output is compared at the end, so a single extra byte before, inside or after the
  // menu fails the test. Each line is erased and the cursor put back in column 0 before its text
  // is written.
  std::string want = "\x1b[?25l";
  want += "\x1b[2K\r\x1b[2mUse the arrow keys to navigate:\x1b[0m \x1b[2m\u2193\x1b[0m "
          "\x1b[2m\u2191\x1b[0m \x1b[2m\u2192\x1b[0m \x1b[2m\u2190\x1b[0m \r\n";
  want += "\x1b[2K\r\x1b[34m?\x1b[0m Function Select: \r\n";
  // Only the first row is drawn highlighted.
  bool first = true;
  for (const char* row : kFullMenu) {
    want += RowLine(row, first) + "\r\n";
    first = false;
  }
  EXPECT_EQ(pty->Output(), want);
}

TEST_F(MenuTest, ExitEndsWithStatusZeroAfterTheClosingLine) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  Pick(kExitRow);
  EXPECT_TRUE(exitedWith(Exit(), 0));
  // Nothing after the list's closing line but the cursor coming back.
  EXPECT_TRUE(pty->Output().ends_with(ChosenLine("Exit") + "\r\n\x1b[?25h")) << pty->Output();
  EXPECT_EQ(pty->Stderr(), "");
}

TEST_F(MenuTest, UnreachableDaemonLeavesSettingsAndExit) {
  auto refusing = testsupport::RefusingPort::Open();
  ASSERT_TRUE(refusing.has_value()) << refusing.error().message;
  ASSERT_NO_FATAL_FAILURE(StartProgram(refusing->BaseUrl()));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ExpectFirstMenuThenExit(false);
}

// A listing answer the program cannot hold or finish is a failed connection
// check, not the end of the program.
TEST_F(MenuTest, BrokenListingAnswersLeaveSettingsAndExit) {
  const char* const faults[] = {"endless", "too_long", "short"};
  for (const char* fault : faults) {
    // Each round begins with a new session, so position 0 is the start of this round's output and
    // an earlier menu cannot satisfy the wait.
    daemon.reset();
    pty.reset();
    ASSERT_NO_FATAL_FAILURE(Start({}, std::string(R"({"listing_fault":")") + fault + R"("})"));
    ASSERT_TRUE(WaitForMenu(0)) << fault << ": " << pty->Output() << pty->Stderr();
    // The checks sit in a shared helper, whose failures would not tell which fault was being
    // served.
    SCOPED_TRACE(fault);
    ExpectFirstMenuThenExit(false);
  }
}

// The space goes out encoded; the daemon, whose API lives under that path,
// answers and the full menu follows.
TEST_F(MenuTest, BaseUrlWithASpaceInItsPathReachesTheDaemon) {
  // The daemon is given the encoded path while the settings below hold a plain space, so the
  // program has to do the encoding itself: "/a b" must arrive as "/a%20b".
  auto started = testsupport::StandinDaemon::Start({"--base-path", "/a%20b"});
  ASSERT_TRUE(started.has_value()) << started.error().message;
  daemon.emplace(std::move(*started));
  ASSERT_NO_FATAL_FAILURE(StartProgram(daemon->BaseUrl() + "/a b"));
  ASSERT_TRUE(WaitForMenu(0)) << pty->Output();
  EXPECT_EQ(menuRows(pty->Output(), 0).size(), 6u) << pty->Output();
  auto gets = RequestsWith("GET");
  ASSERT_FALSE(gets.empty());
  // Before the menu the program asks for the listing first, as its connection check, and for the
  // configuration last.
  EXPECT_EQ(gets.front().path, "/a%20b/proxies");
  EXPECT_EQ(gets.back().path, "/a%20b/configs");
}

TEST_F(MenuTest, DirectModeHidesProxySelection) {
  ASSERT_NO_FATAL_FAILURE(Start({"--mode", "direct"}));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  // Without "Select Proxy" the rows below it move up by one, so row numbers of the full menu do
  // not fit here.
  EXPECT_EQ(menuRows(pty->Output(), 0), (std::vector<std::string>{"Proxy Type", "Realtime Traffic",
                                                                  "Proxy Log", "CLI config", "Exit"}));
}

TEST_F(MenuTest, ConfigurationWithoutModeKeepsTheFullMenu) {
  // The body is the literal answer text, {"port":7890}. A missing mode is accepted, unlike the
  // unknown one in FailingConfigurationReadIsFatal.
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"configs":{"body":"{\"port\":7890}"}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  EXPECT_EQ(menuRows(pty->Output(), 0).size(), 6u);
}

TEST_F(MenuTest, WidgetKeysEndWithTheFatalReport) {
  // The bytes of Ctrl + C and Ctrl + D. The list reads them as keys, so the program must exit by
  // itself with status 1; an end by SIGINT would fail exitedWith.
  for (const char* key : {"\x03", "\x04"}) {
    const std::string report = key[0] == '\x03' ? "^C" : "^D";
    daemon.reset();
    pty.reset();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitForMenu(0, Wait::Start));
    pty->Send(key);
    EXPECT_TRUE(exitedWith(Exit(), 1)) << report;
    EXPECT_TRUE(EndsWithDiagnostic(pty->Stderr(), report)) << pty->Stderr();
    EXPECT_EQ(pty->Stderr().find('\n'), pty->Stderr().size() - 1) << "one line only";
  }
}

TEST_F(MenuTest, FailingConfigurationReadIsFatal) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"configs":{"body":"{\"mode\":\"turbo\"}"}})"));
  // There is no menu to wait for: the program ends while reading the configuration, before the
  // label is drawn.
  EXPECT_TRUE(exitedWith(Exit(), 1));
  EXPECT_TRUE(EndsWithDiagnostic(pty->Stderr(), "invalid mode")) << pty->Stderr();
  EXPECT_EQ(pty->Output().find("Function Select"), std::string::npos);
}

// The connection check decodes the whole listing: what the daemon's own JSON
// library would refuse is no connection, and what it reads is one.
TEST_F(MenuTest, ConnectionCheckReadsTheListingStrictly) {
  // Accepted are invalid UTF-8 and lone surrogates inside strings, a number beyond the range of a
  // double, and text after the first complete value. Refused are a broken literal, a missing
  // colon, an unknown escape, a stray byte outside a string, and an object where a member name
  // belongs.
  const struct {
    std::string listing;
    bool connects;
  } cases[] = {
      {"{\"proxies\":{\"a\xff\":{\"now\":\"\xc3\",\"all\":[\"\xe2\x82\"]}}}", true},
      {R"({"proxies":{"\ud800":{"all":["\udfff x"]}}})", true},
      {R"({"proxies":{"a":{"history":[{"delay":1e400}]}}} and more {)", true},
      {R"({"proxies":{"a":{"history":[1,tru]}}})", false},
      {R"({"proxies":{"a":{"x" 1}}})", false},
      {R"({"proxies":{"a":{"x":"\q"}}})", false},
      {"{\"proxies\":{\"a\":{}}\xff}", false},
      {R"({"proxies":{"a":{"all":[{"name":"b"}]}}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    daemon.reset();
    pty.reset();
    // The listing goes to the daemon as hex because some cases hold bytes that are not valid UTF-8
    // or not valid JSON, which could not stand in the scenario as they are.
    ASSERT_NO_FATAL_FAILURE(Start({}, R"({"listing_hex":")" + testsupport::ListingHex(c.listing) + R"("})"));
    ASSERT_TRUE(WaitForMenu(0)) << pty->Output();
    ExpectFirstMenuThenExit(c.connects);
  }
}

// A daemon that asks for a secret refuses a wrong one with status 401 and a
// JSON object, which reads as an empty listing: still no connection.
TEST_F(MenuTest, RefusedListingIsNoConnection) {
  // The last two cases send the same empty listing and differ only in status: 503 is no
  // connection, 202 is one. So an empty listing alone does not fail the check.
  const struct {
    std::vector<std::string> daemon_args;
    std::string secret;
    std::string scenario;
    bool connects;
  } cases[] = {
      {{"--secret", "right"}, "wrong", "", false},
      {{"--secret", "right"}, "", "", false},
      {{"--secret", "right"}, "right", "", true},
      {{}, "", R"({"listing_status":503,"listing":{"proxies":{}}})", false},
      {{}, "", R"({"listing_status":202,"listing":{"proxies":{}}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret + " " + c.scenario);
    pty.reset();
    auto started = testsupport::StandinDaemon::Start(c.daemon_args, c.scenario);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    daemon.emplace(std::move(*started));
    // The daemon's secret comes from its arguments and the program's from the settings file, which
    // lets the two differ. The settings must be written before Launch, as they carry the new
    // daemon's address.
    ASSERT_TRUE(testsupport::WriteSettings(home.path(), daemon->BaseUrl(), c.secret).has_value());
    ASSERT_NO_FATAL_FAILURE(Launch(pty));
    ASSERT_TRUE(WaitForMenu(0)) << pty->Output();
    ExpectFirstMenuThenExit(c.connects);
  }
}

using ModeSwitchTest = ScreenTest;

TEST_F(ModeSwitchTest, RowsMarkTheCurrentMode) {
  ASSERT_NO_FATAL_FAILURE(Start({"--mode", "rule"}));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  std::size_t mark = pty->Mark();
  Pick(kProxyTypeRow);
  // "direct" is the last row, so once its line end has arrived the whole list is there to be
  // compared.
  ASSERT_TRUE(pty->WaitFor("direct\r\n", mark, Patience())) << pty->Output();
  std::string frame = pty->Output().substr(mark);
  EXPECT_NE(frame.find(ChosenLine("Proxy Type")), std::string::npos);
  // The highlight starts on the first row, "global", while the mark belongs to "rule", the current
  // mode; the two are independent.
  std::string rows = RowLine("global", true) + "\r\n" + RowLine("rule" + std::string(kGoodMark), false) +
                     "\r\n" + RowLine("direct", false) + "\r\n";
  EXPECT_NE(frame.find("\x1b[34m?\x1b[0m Select Proxy Mode: \r\n" + rows), std::string::npos) << frame;
}

TEST_F(ModeSwitchTest, ChoosingDirectSendsItAndHidesProxySelection) {
  ASSERT_NO_FATAL_FAILURE(Start({"--mode", "rule"}));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  Pick(kProxyTypeRow);
  ASSERT_TRUE(pty->WaitFor("Select Proxy Mode", 0, Patience()));
  ASSERT_TRUE(pty->WaitFor("direct\r\n", 0, Patience()));
  // Forgets the requests made for the first menu, so that the first one recorded afterwards is the
  // mode change. The wait for the list's last row comes before it.
  ASSERT_TRUE(daemon->Reset().has_value());
  std::size_t mark = pty->Mark();
  // Rows count from 0: "global", "rule", "direct".
  Pick(2);
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  EXPECT_NE(pty->Output().find(ChosenLine("direct"), mark), std::string::npos);
  EXPECT_EQ(menuRows(pty->Output(), mark), (std::vector<std::string>{"Proxy Type", "Realtime Traffic",
                                                                     "Proxy Log", "CLI config", "Exit"}));

  auto requests = daemon->Requests();
  ASSERT_TRUE(requests.has_value()) << requests.error().message;
  ASSERT_FALSE(requests->empty());
  // Only the first request is checked, since drawing the next menu may add others.
  const auto& patch = requests->front();
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.path, "/configs");
  // Settings that are not being changed go out as null, and the keys are expected in exactly this
  // order because the body is compared as text.
  EXPECT_EQ(patch.body,
            R"({"allow-lan":null,"log-level":null,"mode":"direct","port":null,"redir-port":null,"socks-port":null})");
}

TEST_F(ModeSwitchTest, UnchangedModeIsSentToo) {
  ASSERT_NO_FATAL_FAILURE(Start({"--mode", "global"}));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  Pick(kProxyTypeRow);
  ASSERT_TRUE(pty->WaitFor("direct\r\n", 0, Patience()));
  ASSERT_TRUE(daemon->Reset().has_value());
  std::size_t mark = pty->Mark();
  Pick(0);  // the highlight starts on "global", the current mode
  ASSERT_TRUE(WaitForMenu(mark));
  // The closing line repeats the row with its mark, which shows that the current mode was the one
  // chosen.
  EXPECT_NE(pty->Output().find(ChosenLine("global" + std::string(kGoodMark)), mark), std::string::npos);
  auto requests = daemon->Requests();
  ASSERT_TRUE(requests.has_value());
  ASSERT_FALSE(requests->empty());
  EXPECT_EQ(requests->front().method, "PATCH");
  EXPECT_NE(requests->front().body.find(R"("mode":"global")"), std::string::npos);
}

TEST_F(ModeSwitchTest, RefusedChangeIsFatalWithStatusAndBody) {
  ASSERT_NO_FATAL_FAILURE(
      Start({}, R"({"patch_configs":{"status":400,"body":"bad request\n"}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  Pick(kProxyTypeRow);
  ASSERT_TRUE(pty->WaitFor("direct\r\n", 0, Patience()));
  Pick(1);
  EXPECT_TRUE(exitedWith(Exit(), 1));
  // The daemon's body ends in a line end of its own, and the report has to keep it.
  EXPECT_TRUE(EndsWithDiagnostic(pty->Stderr(), "400: bad request\n")) << pty->Stderr();
}

}  // namespace
}  // namespace screens
