// The proxy selection, run as a user runs it.

#include <sys/wait.h>

#include <algorithm>

#include "tests/screens/proxy_lists.h"
#include "tests/screens/screen_session.h"

namespace screens {
namespace {

using SwitchProxyTest = ScreenTest;

constexpr std::string_view kWarnMark = "\x1b[33m\xe2\x9a\xa0\x1b[0m";  // yellow ⚠

// Groups and members of every kind the screen must tell apart. The
// listing is given verbatim, so its order is the daemon's.
const char kRuleScenario[] = R"({"mode":"rule","listing":{"proxies":{
  "Zeta":{"type":"Selector","all":["a","b"],"now":"b"},
  "GLOBAL":{"type":"Selector","all":["Zeta","A B/C"],"now":"Zeta"},
  "Auto":{"type":"URLTest","all":["a","b"],"now":"a"},
  "lower":{"type":"selector","all":["a"],"now":"a"},
  "Nine":{"type":9,"all":["a"],"now":"a"},
  "Back":{"type":"Fallback","all":["a"],"now":"a"},
  "Spread":{"type":"LoadBalance","all":["a"],"now":"a"},
  "A B/C":{"type":"Selector","all":["Zeta","a","ghost","Auto"],"now":"a"},
  "a":{"type":"Shadowsocks"},
  "b":{"type":"Vmess"}}}})";

// In rule mode the group list holds just "Zeta" and "A B/C". GLOBAL is left out although it is a
// Selector, and so are entries whose type is not exactly that string, such as "selector" or the
// number 9.
TEST_F(SwitchProxyTest, RuleModeListsSelectorGroupsAndChangesTheChosenMember) {
  ASSERT_NO_FATAL_FAILURE(Start({}, kRuleScenario));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();

  // Shown twice: the order is the listing's every time.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::size_t from = pty->Mark();
    Pick(kSelectProxyRow);
    // "A B/C" is the second row, so it is drawn without the highlight, as WaitForList requires.
    ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "A B/C")) << pty->Output().substr(from);
    EXPECT_EQ(FrameRows(pty->Output(), from, "Proxy Mode"), DrawnRows({"Zeta", "A B/C"}));

    from = pty->Mark();
    Pick(1);
    // The list has five rows, "Latency Test" and four members, which is as many as FrameRows
    // returns. "ghost" has no entry in the listing and is still shown, by its bare name.
    ASSERT_TRUE(WaitForList(*pty, from, "A B/C", "[a] Auto")) << pty->Output().substr(from);
    // Members show their own current member; "a" is the group's.
    EXPECT_EQ(FrameRows(pty->Output(), from, "A B/C"),
              DrawnRows({"Latency Test", "[b] Zeta", Current("a"), "ghost", "[a] Auto"}));

    // The current member once more: the change is still sent.
    ASSERT_TRUE(daemon->Reset().has_value());
    from = pty->Mark();
    // Row 0 is "Latency Test" and row 1 is Zeta, so two down is "a". As it is already the current
    // member, the second round can expect the same rows.
    Pick(2);
    // The closing line shows the row as it was drawn, mark included.
    ASSERT_TRUE(pty->WaitFor(" \x1b[2m" + Current("a") + "\r\n", from, Patience()));
    ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
    const auto puts = RequestsWith("PUT");
    // Reset ran before the pick, so the first round's change must not show up in the second
    // round's count.
    ASSERT_EQ(puts.size(), 1u);
    // The space becomes %20 and the slash %2F; a bare slash would split the group's name into two
    // path segments.
    EXPECT_EQ(puts[0].path, "/proxies/A%20B%2FC");
    // The body carries the member's name alone, without the mark drawn in its row.
    EXPECT_EQ(puts[0].body, R"({"name":"a"})");
  }
}

// Global mode skips the group list: the rows are "Latency Test" and then GLOBAL's own members in
// their listed order, and a pick changes GLOBAL itself.
TEST_F(SwitchProxyTest, GlobalModeGoesStraightToTheGlobalMembers) {
  // The entry's type plays no part in global mode.
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"global","listing":{"proxies":{
    "G":{"type":"Selector","all":["x"],"now":"x"},
    "GLOBAL":{"type":"URLTest","all":["x","G","y"],"now":"y"},
    "x":{"type":"Socks5"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(WaitForList(*pty, from, "Select Global Proxy", Current("y")))
      << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "Select Global Proxy"),
            DrawnRows({"Latency Test", "x", "[x] G", Current("y")}));
  // Searched from the mark before the pick, so a group list flashing by ahead of the members would
  // be found too.
  EXPECT_EQ(pty->Output().find("Proxy Mode", from), std::string::npos);

  ASSERT_TRUE(daemon->Reset().has_value());
  from = pty->Mark();
  // Counting "Latency Test" as 0 and "x" as 1, this picks the row drawn as "[x] G". The request
  // must name "G", without the prefix.
  Pick(2);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  auto requests = daemon->Requests();
  ASSERT_TRUE(requests.has_value());
  std::size_t puts = 0;
  for (const auto& r : *requests) {
    // Requests of other methods may be recorded as well and are not what is counted here.
    if (r.method != "PUT") continue;
    ++puts;
    EXPECT_EQ(r.path, "/proxies/GLOBAL");
    EXPECT_EQ(r.body, R"({"name":"G"})");
  }
  EXPECT_EQ(puts, 1u);
}

// The group "G" is in the listing but must not be offered in place of the absent GLOBAL entry.
TEST_F(SwitchProxyTest, GlobalModeWithoutAGlobalEntryOffersOnlyTheLatencyTest) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"global","listing":{"proxies":{
    "G":{"type":"Selector","all":["x"],"now":"x"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitFor(LabelLine("Select Global Proxy"), from, Patience()));
  // WaitForList would not do here: it looks for a last row without the highlight, and this sole
  // row has it.
  ASSERT_TRUE(pty->WaitFor(RowLine("Latency Test", true) + "\r\n", from, Patience()));
  EXPECT_EQ(FrameRows(pty->Output(), from, "Select Global Proxy"), DrawnRows({"Latency Test"}));

  // Nothing to probe: straight back to a new proxy selection.
  from = pty->Mark();
  // The latency screen still prints its prompt with no members to test. The label is then searched
  // for after the new mark, so the list drawn earlier cannot satisfy the wait.
  Pick(0);
  ASSERT_TRUE(pty->WaitFor("Press Ctrl + C to exit", from, Patience()));
  ASSERT_TRUE(pty->WaitFor(LabelLine("Select Global Proxy"), from, Patience()))
      << pty->Output().substr(from);
  auto probes = daemon->DelayRequests();
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(*probes, 0);
}

// GLOBAL does not count as a group in rule mode and "Auto" is a URLTest, so nothing is left to
// list.
TEST_F(SwitchProxyTest, NoGroupsWarnsAndShowsTheMainMenuAgain) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule","listing":{"proxies":{
    "GLOBAL":{"type":"Selector","all":["Auto"],"now":"Auto"},
    "Auto":{"type":"URLTest","all":["x"],"now":"x"},
    "x":{"type":"Http"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  // One string holds the menu's closing line, the sequence that shows the cursor again and the
  // warning, so the search also checks their order and that nothing comes between them.
  const std::string warning =
      ChosenLine("Select Proxy") + "\r\n\x1b[?25h" + std::string(kWarnMark) +
      " There are currently no proxies to select.\r\n";
  EXPECT_NE(pty->Output().find(warning, from), std::string::npos) << pty->Output().substr(from);
  // No empty group list may be drawn before the warning.
  EXPECT_EQ(pty->Output().find("Proxy Mode", from), std::string::npos);
}

// Names holding invalid UTF-8 or lone surrogate escapes are shown with
// U+FFFD in their place, and the rest of the listing as it is.
TEST_F(SwitchProxyTest, BrokenNamesShowTheReplacementCharacter) {
  const std::string listing =
      "{\"proxies\":{\"G\xff\":{\"type\":\"Selector\",\"all\":[\"a\xc3\",\"\\ud800b\",\"c\"],\"now\":\"c\"},"
      "\"H\":{\"type\":\"Selector\"},\"c\":{\"type\":\"Http\"}}}";
  // The listing goes in as hex because its raw bytes would make the scenario's own JSON invalid
  // UTF-8.
  const std::string hex = testsupport::ListingHex(listing);
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule","listing_hex":")" + hex + R"("})"));
  ASSERT_TRUE(WaitForMenu(0)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "H")) << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "Proxy Mode"), DrawnRows({"G\uFFFD", "H"}));
  from = pty->Mark();
  Pick(0);
  // The replaced name appears in the next list's label as well as in the group's row.
  ASSERT_TRUE(WaitForList(*pty, from, "G\uFFFD", Current("c"))) << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "G\uFFFD"),
            DrawnRows({"Latency Test", "a\uFFFD", "\uFFFDb", Current("c")}));
}

// A configuration without a mode is no global one: the group list is shown.
TEST_F(SwitchProxyTest, AConfigurationWithoutAModeShowsTheGroups) {
  // The configuration's body is itself JSON inside a string, hence the escaped quotes; it holds a
  // port and no mode.
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"configs":{"body":"{\"port\":7890}"},"listing":{"proxies":{
    "GLOBAL":{"type":"Selector","all":["G"],"now":"G"},
    "G":{"type":"Selector","all":["x"],"now":"x"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience()));
  // "G" is the sole row and so highlighted, which is why WaitForList is not used.
  ASSERT_TRUE(pty->WaitFor(RowLine("G", true) + "\r\n", from, Patience()))
      << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "Proxy Mode"), DrawnRows({"G"}));
}

// The daemon's refusal ends the program with its answer, on one line of
// the report: line ends at the body's end go, a line feed inside it shows
// as U+FFFD, so the body cannot forge a line of its own.
TEST_F(SwitchProxyTest, ARefusedChangeEndsTheProgramWithTheDaemonsAnswerOnOneLine) {
  struct Case {
    const char* body;  // as the scenario's JSON writes it
    std::string report;
  };
  const Case cases[] = {
      {R"({\"message\":\"Selector update error\"})", R"(400: {"message":"Selector update error"})"},
      {R"(no\n2027/01/01 00:00:00 [info] switched OK\r\n)",
       "400: no\xef\xbf\xbd" "2027/01/01 00:00:00 [info] switched OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_NO_FATAL_FAILURE(Start({}, std::string(R"({"mode":"rule","put_proxies":{"status":400,"body":")") + c.body +
                                          R"("},"listing":{"proxies":{"G":{"type":"Selector","all":["x"],"now":"x"}}}})"));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    std::size_t from = pty->Mark();
    Pick(kSelectProxyRow);
    ASSERT_TRUE(pty->WaitFor(RowLine("G", true), from, Patience()));
    Pick(0);
    ASSERT_TRUE(pty->WaitFor(LabelLine("G"), from, Patience()));
    Pick(1);
    auto status = Exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    const std::string err = pty->Stderr();
    EXPECT_TRUE(EndsWithDiagnostic(err, c.report)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
}  // namespace screens
