// The live traffic and log screens, run as a user runs them.

#include <csignal>
#include <regex>
#include <sys/wait.h>

#include "tests/screens/screen_session.h"

namespace screens {
namespace {

constexpr std::string_view kPrompt = "Press Ctrl + C to exit\r\n";

// A scenario whose stream (`traffic` or `logs`) sends `lines`, then ends or
// stays open.
std::string streamScenario(std::string_view which, const std::vector<std::string>& lines, bool end,
                           std::string_view extra = "") {
  std::string json = "{\"" + std::string(which) + "\":{\"lines\":[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) json += ',';
    json += '"';
    for (char c : lines[i]) {
      if (c == '"' || c == '\\') json += '\\';
      if (c == '\r') {
        json += "\\r";
        continue;
      }
      json += c;
    }
    json += '"';
  }
  json += "],\"end\":";
  json += end ? "true" : "false";
  json += extra;
  json += "}}";
  return json;
}

std::string logLine(std::string_view type, std::string_view payload) {
  return R"({"type":")" + std::string(type) + R"(","payload":")" + std::string(payload) + R"("})";
}

// The lines on standard error with their timestamps checked and removed; a
// line without one is kept whole, so a comparison shows it. (No regular
// expression over whole lines: libstdc++'s recurses per character.)
std::vector<std::string> logLines(const std::string& err) {
  static const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    if (line.size() >= 20 && std::regex_match(line.substr(0, 20), stamp)) line.erase(0, 20);
    found.push_back(std::move(line));
    start = end + 1;
  }
  return found;
}

bool exitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class StreamTest : public ScreenTest {
 protected:
  // Starts the program against `scenario` and opens the screen of `row`.
  // Afterwards `opened` is where the screen's output begins.
  void Open(int row, const std::string& scenario) {
    ASSERT_NO_FATAL_FAILURE(Start({}, scenario));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
    opened = pty->Mark();
    Pick(row);
    ASSERT_TRUE(pty->WaitFor(kPrompt, opened, Patience())) << pty->Output();
  }

  // Waits for the main menu to come back after the screen.
  void ExpectMenuAgain() {
    ASSERT_TRUE(WaitForMenu(opened)) << pty->Output().substr(opened);
    Pick(kExitRow);
    EXPECT_TRUE(exitedWith(Exit(), 0)) << pty->Stderr();
  }

  std::size_t opened = 0;
};

TEST_F(StreamTest, TrafficSampleRewritesOneLine) {
  ASSERT_NO_FATAL_FAILURE(
      Open(kTrafficRow, streamScenario("traffic", {R"({"up":1500,"down":0})", R"({"down":7})"}, false)));
  const std::string samples =
      "\rUpload\uFF1A1.5 kB/s  Download\uFF1A0 B/s           "
      "\rUpload\uFF1A/s  Download\uFF1A7 B/s           ";
  ASSERT_TRUE(pty->WaitFor(samples, opened, Patience())) << pty->Output().substr(opened);
  // The prompt, then the samples, nothing in between or after.
  std::string screen = pty->Output().substr(opened);
  EXPECT_TRUE(screen.ends_with(std::string(kPrompt) + samples)) << screen;
}

TEST_F(StreamTest, InterruptLeadsBackToTheMenu) {
  for (int row : {kTrafficRow, kLogRow}) {
    daemon.reset();
    pty.reset();
    ASSERT_NO_FATAL_FAILURE(
        Open(row, streamScenario(row == kTrafficRow ? "traffic" : "logs",
                                 {row == kTrafficRow ? R"({"up":1,"down":2})" : logLine("info", "seen")},
                                 false)));
    if (row == kTrafficRow) {
      ASSERT_TRUE(pty->WaitFor("2 B/s", opened, Patience()));
    } else {
      ASSERT_TRUE(pty->WaitForStderr("[info] seen\n", Patience()));
    }
    ASSERT_TRUE(WaitCatching(SIGINT, true));
    pty->Send("\x03");  // the terminal is not raw here: the key raises SIGINT
    ASSERT_NO_FATAL_FAILURE(ExpectMenuAgain()) << "row " << row;
  }
}

TEST_F(StreamTest, LogLinesAreTimestampedOnStandardError) {
  ASSERT_NO_FATAL_FAILURE(Open(
      kLogRow, streamScenario("logs",
                              {logLine("info", "hello"), R"({"payload":"untyped"})",
                               logLine("warning", "crlf") + "\r", logLine("error", "last")},
                              true, R"(,"no_final_newline":true)")));
  ASSERT_NO_FATAL_FAILURE(ExpectMenuAgain());
  EXPECT_EQ(logLines(pty->Stderr()), (std::vector<std::string>{"[info] hello", "[debug] untyped",
                                                               "[warning] crlf", "[error] last"}));
  EXPECT_TRUE(pty->Stderr().ends_with("[error] last\n"));
}

TEST_F(StreamTest, BadLogLinesAreFatal) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* message;  // empty: the JSON reader's words
  };
  const Case cases[] = {
      {"level in capitals", {logLine("info", "before"), logLine("INFO", "x")}, "invalid mode"},
      {"empty line", {logLine("info", "before"), ""}, ""},
  };
  for (const Case& c : cases) {
    daemon.reset();
    pty.reset();
    ASSERT_NO_FATAL_FAILURE(Open(kLogRow, streamScenario("logs", c.lines, false)));
    EXPECT_TRUE(exitedWith(Exit(), 1)) << c.name;
    const std::string& err = pty->Stderr();
    std::vector<std::string> lines = logLines(err);
    ASSERT_FALSE(lines.empty()) << c.name << ": " << err;
    EXPECT_EQ(lines.front(), "[info] before") << c.name;
    if (*c.message != '\0') {
      EXPECT_TRUE(EndsWithDiagnostic(err, c.message)) << c.name << ": " << err;
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << c.name << ": " << err;
    }
  }
}

TEST_F(StreamTest, OverlongLineEndsTheScreenQuietly) {
  // The long line goes in at `index`, exactly 65,536 bytes: with its line
  // feed one too many.
  const std::string scenario = streamScenario(
      "logs", {logLine("info", "first"), logLine("info", "never")}, false,
      R"(,"line_of_length":{"index":1,"length":65536})");
  ASSERT_NO_FATAL_FAILURE(Open(kLogRow, scenario));
  ASSERT_NO_FATAL_FAILURE(ExpectMenuAgain());
  EXPECT_EQ(logLines(pty->Stderr()), std::vector<std::string>{"[info] first"});
}

TEST_F(StreamTest, LineAtTheLimitIsShown) {
  const std::string scenario = streamScenario(
      "logs", {logLine("info", "after")}, true,
      R"(,"line_of_length":{"index":0,"length":65535})");
  ASSERT_NO_FATAL_FAILURE(Open(kLogRow, scenario));
  ASSERT_NO_FATAL_FAILURE(ExpectMenuAgain());
  std::vector<std::string> lines = logLines(pty->Stderr());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[info] xxx")) << lines[0].substr(0, 40);
  EXPECT_GT(lines[0].size(), 65000u);
  EXPECT_EQ(lines[1], "[info] after");
}

TEST_F(StreamTest, SignalAfterTheScreenDoesNotEndTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Open(kLogRow, streamScenario("logs", {logLine("info", "x")}, true)));
  ASSERT_TRUE(WaitForMenu(opened));
  // The screen's watcher still waits, so the signal goes to it.
  ASSERT_TRUE(Catches(SIGINT));
  pty->Kill(SIGINT);

  // The menu still answers; its next frame shows the highlight moved.
  std::size_t mark = pty->Mark();
  pty->Send("j");
  ASSERT_TRUE(pty->WaitFor(RowLine("Select Proxy", true), mark, Patience()));

  // Now nobody waits: the next signal has its default effect again.
  pty->Kill(SIGINT);
  auto status = Exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
}

}  // namespace
}  // namespace screens
