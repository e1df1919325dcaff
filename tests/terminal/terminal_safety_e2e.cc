// Names, log payloads and error bodies from the daemon, written to the
// terminal by the program as a user runs it: none of their control
// characters may reach the terminal, and what goes back to the daemon is
// what it sent.

#include <sys/wait.h>
#include <utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/screens/screen_session.h"
#include "util/json_string.h"

namespace {

using screens::Patience;
using screens::Wait;

const std::string R = "\xef\xbf\xbd";  // U+FFFD, what a control character is shown as

using screens::kExitRow;
using screens::kLogRow;
using screens::kSelectProxyRow;

// Names a subscription file may hold: a window title change, a screen
// wipe, a C1 CSI, a clipboard write; and names that must show unchanged.
const char kHostileListing[] = R"({"mode":"rule","listing":{"proxies":{
  "\u001b]0;pwned\u0007Group":{"type":"Selector",
     "all":["\u001b[2J wipe","\u009b2J c1","🇭🇰 香港 01","日本 \u001b]52;c;cHduZWQ=\u0007"],
     "now":"🇭🇰 香港 01"},
  "🇯🇵 Japan":{"type":"Selector","all":["日本 東京"],"now":"日本 東京"},
  "\u009b2J c1":{"type":"URLTest","all":["\u001b[2J wipe"],"now":"\u001b[2J now"}}}})";

// The control sequences the widgets and screens write themselves.
const std::vector<std::string> kProgramSequences = {
    "\x1b[2K", "\x1b[1A", "\x1b[1B", "\x1b[?25l", "\x1b[?25h", "\x1b[0m", "\x1b[1m",
    "\x1b[2m", "\x1b[4m", "\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m"};

std::string WithoutProgramSequences(std::string text) {
  for (const std::string& sequence : kProgramSequences) {
    for (std::size_t at; (at = text.find(sequence)) != std::string::npos;) text.erase(at, sequence.size());
  }
  return text;
}

// What is left once the program's own sequences are gone must hold no
// ESC, no C1 control and no byte that a terminal could take for one.
void ExpectNoForeignControl(const std::string& captured, std::string_view stream) {
  SCOPED_TRACE(stream);
  const std::string rest = WithoutProgramSequences(captured);
  EXPECT_EQ(rest.find('\x1b'), std::string::npos) << rest;
  EXPECT_TRUE(utf8::is_valid(rest.begin(), rest.end())) << rest;
  for (auto it = rest.begin(); utf8::is_valid(rest.begin(), rest.end()) && it != rest.end();) {
    const std::uint32_t c = utf8::next(it, rest.end());
    EXPECT_FALSE(c >= 0x80 && c <= 0x9f) << rest;
    EXPECT_FALSE((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) << "bidirectional control in " << rest;
  }
}

std::string PercentDecoded(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      out += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// The member named in a PUT body {"name":"..."}, decoded.
std::string ChosenName(const std::string& body) {
  constexpr std::string_view kHead = R"({"name":)";
  if (!body.starts_with(kHead) || !body.ends_with('}')) return "not a member choice: " + body;
  auto name = util::UnquoteJson(std::string_view(body).substr(kHead.size(), body.size() - kHead.size() - 1));
  return name ? *name : name.error().message;
}

bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

using TerminalSafety = screens::ScreenTest;

TEST_F(TerminalSafety, NamesFromTheDaemonAreShownNeutralisedAndSentBackAsReceived) {
  ASSERT_NO_FATAL_FAILURE(Start({}, kHostileListing));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();

  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitFor("\U0001F1EF\U0001F1F5 Japan", from, Patience())) << pty->Output().substr(from);
  EXPECT_TRUE(pty->WaitFor(R + "]0;pwned" + R + "Group", from, Patience())) << pty->Output().substr(from);

  from = pty->Mark();
  Pick(0);
  // The group's name as the list's label, then its members.
  ASSERT_TRUE(pty->WaitFor(" " + R + "]0;pwned" + R + "Group: ", from, Patience())) << pty->Output().substr(from);
  ASSERT_TRUE(pty->WaitFor("日本 " + R + "]52;c;cHduZWQ=" + R, from, Patience())) << pty->Output().substr(from);
  const std::string members = pty->Output().substr(from);
  EXPECT_NE(members.find("    " + R + "[2J wipe"), std::string::npos) << members;
  EXPECT_NE(members.find("[" + R + "[2J now] " + R + "2J c1"), std::string::npos) << members;
  EXPECT_NE(members.find("\U0001F1ED\U0001F1F0 香港 01 " + std::string(screens::kGoodMark)), std::string::npos)
      << members;

  ASSERT_TRUE(daemon->Reset().has_value());
  from = pty->Mark();
  Pick(1);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  const auto puts = RequestsWith("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(PercentDecoded(puts[0].path), "/proxies/\x1b]0;pwned\x07Group");
  EXPECT_EQ(ChosenName(puts[0].body), "\x1b[2J wipe");

  Pick(kExitRow);
  EXPECT_TRUE(ExitedWith(Exit(), 0)) << pty->Stderr();
  ExpectNoForeignControl(pty->Output(), "standard output");
  ExpectNoForeignControl(pty->Stderr(), "standard error");
}

// Names holding the exact bytes of the program's marks: the current
// member's green check, the cross, the list's bold triangle. They are made
// safe before the program adds its marks, so their ESC bytes show as U+FFFD
// and only the real current member carries the check; what is sent back is
// the name as the daemon sent it.
TEST_F(TerminalSafety, NamesCannotForgeTheProgramsMarks) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule","listing":{"proxies":{
    "Pick \u001b[32m✔\u001b[0m":{"type":"Selector",
       "all":["Real","Fake \u001b[32m✔\u001b[0m","Bad \u001b[31m✗\u001b[0m","Sub"],"now":"Real"},
    "Sub":{"type":"URLTest","all":["Real"],"now":"\u001b[1m▸\u001b[0m"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  const std::string good = R + "[32m✔" + R + "[0m";
  const std::string group = "Pick \x1b[32m✔\x1b[0m";

  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitFor("\x1b[4mPick " + good + "\x1b[0m", from, Patience())) << pty->Output().substr(from);

  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitFor(" Pick " + good + ": ", from, Patience())) << pty->Output().substr(from);
  ASSERT_TRUE(pty->WaitFor("    [" + R + "[1m▸" + R + "[0m] Sub\r\n", from, Patience())) << pty->Output().substr(from);
  // The member list from its label on.
  std::string members = pty->Output().substr(from);
  members.erase(0, members.find(" Pick " + good + ": "));
  EXPECT_NE(members.find("    Real " + std::string(screens::kGoodMark) + "\r\n"), std::string::npos) << members;
  EXPECT_NE(members.find("    Fake " + good + "\r\n"), std::string::npos) << members;
  EXPECT_NE(members.find("    Bad " + R + "[31m✗" + R + "[0m\r\n"), std::string::npos) << members;
  // The one check mark of the list is the current member's.
  const std::size_t check = members.find(screens::kGoodMark);
  EXPECT_EQ(members.find(screens::kGoodMark, check + 1), std::string::npos) << members;

  ASSERT_TRUE(daemon->Reset().has_value());
  from = pty->Mark();
  Pick(2);
  ASSERT_TRUE(pty->WaitFor("\x1b[2mFake " + good, from, Patience())) << pty->Output().substr(from);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  const auto puts = RequestsWith("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(PercentDecoded(puts[0].path), "/proxies/" + group);
  EXPECT_EQ(ChosenName(puts[0].body), "Fake \x1b[32m✔\x1b[0m");

  Pick(kExitRow);
  EXPECT_TRUE(ExitedWith(Exit(), 0)) << pty->Stderr();
  for (const char* forged : {"Pick \x1b", "Fake \x1b", "Bad \x1b", "[\x1b[1m"}) {
    EXPECT_EQ(pty->Output().find(forged), std::string::npos) << forged;
  }
  ExpectNoForeignControl(pty->Output(), "standard output");
}

TEST_F(TerminalSafety, ARejectedChangeIsReportedNeutralisedWithItsLineFeed) {
  const std::string body = "bad \x1b[2J request \x1b]0;x\x07 \xc2\x9b" "2J\n";
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"global","put_proxies":{"status":400,"body":)" +
                                        util::QuoteJson(body) + R"(},"listing":{"proxies":{
    "GLOBAL":{"type":"Selector","all":["\u001b[2J wipe","日本 東京"],"now":"日本 東京"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();

  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitFor("日本 東京 " + std::string(screens::kGoodMark), from, Patience()))
      << pty->Output().substr(from);
  Pick(1);
  EXPECT_TRUE(ExitedWith(Exit(), 1)) << pty->Stderr();
  // The body's line feed ends the report; no second one follows.
  const std::string message = "400: bad " + R + "[2J request " + R + "]0;x" + R + " " + R + "2J\n";
  EXPECT_TRUE(screens::EndsWithDiagnostic(pty->Stderr(), message)) << pty->Stderr();
  EXPECT_FALSE(pty->Stderr().ends_with("\n\n")) << pty->Stderr();
  ExpectNoForeignControl(pty->Output(), "standard output");
  ExpectNoForeignControl(pty->Stderr(), "standard error");
}

TEST_F(TerminalSafety, LogPayloadsKeepTheirTabsAndLoseTheirControls) {
  const std::string line =
      R"({"type":"warning","payload":"\u001b]52;c;cHduZWQ=\u0007copied\t\u001b[2J\u009b2J\r🇭🇰 香港"})";
  ASSERT_NO_FATAL_FAILURE(
      Start({}, R"({"logs":{"end":true,"lines":[)" + util::QuoteJson(line) + R"(]}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  const std::size_t from = pty->Mark();
  Pick(kLogRow);
  const std::string shown = "[warning] " + R + "]52;c;cHduZWQ=" + R + "copied\t" + R + "[2J" + R + "2J" + R +
                            "\U0001F1ED\U0001F1F0 香港\n";
  ASSERT_TRUE(pty->WaitForStderr(shown, Patience())) << pty->Stderr();
  // The stream ends, and with it the screen.
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  Pick(kExitRow);
  EXPECT_TRUE(ExitedWith(Exit(), 0)) << pty->Stderr();
  EXPECT_TRUE(screens::EndsWithDiagnostic(pty->Stderr(), shown)) << pty->Stderr();
  ExpectNoForeignControl(pty->Output(), "standard output");
  ExpectNoForeignControl(pty->Stderr(), "standard error");
}

// Bidirectional controls in names would reverse the rest of a row, the
// widget's marks included; the joiner inside an emoji sequence is no
// control and stays.
TEST_F(TerminalSafety, BidirectionalControlsInNamesAreNeutralised) {
  struct Case {
    std::string name;   // as the daemon sends it
    std::string shown;  // as the row shows it
  };
  const std::vector<Case> cases = {
      {"evil\u202egnp.exe", "evil" + R + "gnp.exe"},
      {"\u202aembed\u202b\u202c\u202d", R + "embed" + R + R + R},
      {"iso\u2066late\u2067\u2068\u2069", "iso" + R + "late" + R + R + R},
      {"family \U0001F468\u200d\U0001F469\u200d\U0001F467", "family \U0001F468\u200d\U0001F469\u200d\U0001F467"},
  };
  std::string all;
  for (const Case& c : cases) all += (all.empty() ? "" : ",") + util::QuoteJson(c.name);
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"global","listing":{"proxies":{
    "GLOBAL":{"type":"Selector","all":[)" + all + R"(],"now":"x"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  const std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  for (const Case& c : cases) {
    EXPECT_TRUE(pty->WaitFor("    " + c.shown + "\r\n", from, Patience())) << c.shown << pty->Output().substr(from);
  }
  pty->Send("\x03");
  EXPECT_TRUE(ExitedWith(Exit(), 1));
  ExpectNoForeignControl(pty->Output(), "standard output");
}

// The direction marks reorder the characters around them, and the line and
// paragraph separators break a row in two on some terminals: in names and
// in log lines alike they are shown as U+FFFD.
TEST_F(TerminalSafety, DirectionMarksAndSeparatorsAreNeutralised) {
  struct Case {
    std::string text;   // as the daemon sends it
    std::string shown;  // as the program shows it
  };
  const std::vector<Case> cases = {
      {"ltr\u200emark", "ltr" + R + "mark"},
      {"rtl\u200fmark", "rtl" + R + "mark"},
      {"arabic\u061cmark", "arabic" + R + "mark"},
      {"line\u2028para\u2029end", "line" + R + "para" + R + "end"},
  };
  std::string all, lines;
  for (const Case& c : cases) {
    all += (all.empty() ? "" : ",") + util::QuoteJson(c.text);
    lines += (lines.empty() ? "" : ",") +
             util::QuoteJson(R"({"type":"info","payload":)" + util::QuoteJson(c.text) + "}");
  }
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"global","logs":{"end":true,"lines":[)" + lines +
                                        R"(]},"listing":{"proxies":{
    "GLOBAL":{"type":"Selector","all":[)" + all + R"(],"now":"x"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  for (const Case& c : cases) {
    EXPECT_TRUE(pty->WaitFor("    " + c.shown + "\r\n", from, Patience())) << c.shown << pty->Output().substr(from);
  }
  from = pty->Mark();
  Pick(1);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(kLogRow);
  ASSERT_TRUE(pty->WaitForStderr("[info] " + cases.back().shown + "\n", Patience())) << pty->Stderr();
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  Pick(kExitRow);
  EXPECT_TRUE(ExitedWith(Exit(), 0)) << pty->Stderr();
  for (const Case& c : cases) EXPECT_NE(pty->Stderr().find("[info] " + c.shown + "\n"), std::string::npos) << c.shown;
  for (const std::string& captured : {pty->Output(), pty->Stderr()}) {
    for (const char* hidden : {"\u200e", "\u200f", "\u061c", "\u2028", "\u2029"}) {
      EXPECT_EQ(captured.find(hidden), std::string::npos) << captured;
    }
  }
  ExpectNoForeignControl(pty->Output(), "standard output");
  ExpectNoForeignControl(pty->Stderr(), "standard error");
}

// A line feed inside a payload would print a second line without the
// logger's stamp, one that may pass for a line of its own; it is shown as
// U+FFFD like the other controls, and each entry keeps its one line.
TEST_F(TerminalSafety, ALogPayloadCannotStartALineOfItsOwn) {
  struct Case {
    std::string payload;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"ok\n2026/01/01 00:00:00 [error] forged", "[info] ok" + R + "2026/01/01 00:00:00 [error] forged\n"},
      {"ends\n", "[info] ends" + R + "\n"},
      {"\u202e right to left", "[info] " + R + " right to left\n"},
  };
  std::string lines;
  for (const Case& c : cases) {
    lines += (lines.empty() ? "" : ",") +
             util::QuoteJson(R"({"type":"info","payload":)" + util::QuoteJson(c.payload) + "}");
  }
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"logs":{"end":true,"lines":[)" + lines + R"(]}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  const std::size_t from = pty->Mark();
  Pick(kLogRow);
  ASSERT_TRUE(pty->WaitForStderr(cases.back().shown, Patience())) << pty->Stderr();
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  Pick(kExitRow);
  EXPECT_TRUE(ExitedWith(Exit(), 0)) << pty->Stderr();
  // One stamped line per entry, nothing else.
  std::size_t at = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(screens::EndsWithDiagnostic(pty->Stderr().substr(0, pty->Stderr().find('\n', at) + 1), c.shown))
        << pty->Stderr();
    at = pty->Stderr().find('\n', at) + 1;
  }
  EXPECT_EQ(at, pty->Stderr().size()) << pty->Stderr();
  ExpectNoForeignControl(pty->Stderr(), "standard error");
}

}  // namespace
