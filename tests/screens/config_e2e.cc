// The connection settings editor, run as a user runs it.

#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "tests/screens/screen_session.h"
#include "tests/support/paths.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"

namespace screens {
namespace {

// Rows count from 0 and equal the number of "j" presses needed to reach them. Without a daemon the
// settings row comes first.
constexpr int kConfigRowShort = 0;  // in the menu without a daemon
constexpr int kUrlItem = 0;
constexpr int kSecretItem = 1;
constexpr std::string_view kUrlLabel = "Zorva API Url";
constexpr std::string_view kSecretLabel = "Zorva API Secret";
// Drawn right after the text. It is still there in the line left by an accepted prompt, so callers
// add it to the text for closingLine as well as for promptLine.
constexpr std::string_view kEditMark = "\u2588";
constexpr std::string_view kBadMark = "\x1b[31m\u2717\x1b[0m";
constexpr char kBackspace = '\x7f';

// The prompt line after its mark: bold label and colon, then the text as
// shown, edit mark included.
std::string promptLine(std::string_view label, std::string_view shown) {
  return "\x1b[1m" + std::string(label) + "\x1b[0m\x1b[1m:\x1b[0m " + std::string(shown);
}

// The line an accepted prompt leaves behind.
std::string closingLine(std::string_view label, std::string_view shown) {
  // The line is erased and the cursor returned to its start before the label is written again, dim
  // instead of bold; this prefix is what tells a closed prompt from an open one in the output.
  return "\x1b[2K\r\x1b[2m" + std::string(label) + "\x1b[0m\x1b[2m:\x1b[0m " + std::string(shown) + "\r\n";
}

std::string errorLine(std::string_view message) {
  return "\x1b[31m>>\x1b[0m \x1b[31m" + std::string(message) + "\x1b[0m";
}

// One asterisk per byte, then the edit mark: masked(4) is four asterisks and the mark.
std::string masked(std::size_t count) { return std::string(count, '*') + std::string(kEditMark); }

// One backspace per byte. That equals one per character for the ASCII texts typed here; wider
// characters would need a different count.
std::string erase(std::size_t count) { return std::string(count, kBackspace); }

// A wait that gave no status and a death by signal both count as false.
bool exitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A file that cannot be opened gives an empty string, so a comparison of two reads means something
// only if the first was not empty.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds the settings editor's steps to the shared session fixture, whose home, daemon and pty it
// uses. The helpers that contain ASSERT macros return void, as those macros require, and a fatal
// failure leaves just the helper; callers therefore wrap them in ASSERT_NO_FATAL_FAILURE to stop
// the test as well.
class ConfigTest : public ScreenTest {
 protected:
  std::string storePath() const { return home.path() + "/.config/zorva/zorva_cli.db"; }

  // A daemon, and the program with `secret` stored next to its URL.
  void StartWithSecret(const std::string& secret) {
    auto started = testsupport::StandinDaemon::Start();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    daemon.emplace(std::move(*started));
    // The daemon has to run by now because its address goes into the settings, and the settings
    // have to be written before the program is launched to read them.
    auto wrote = testsupport::WriteSettings(home.path(), daemon->BaseUrl(), secret);
    ASSERT_TRUE(wrote.has_value()) << wrote.error().message;
    ASSERT_NO_FATAL_FAILURE(Launch(pty));
  }

  // From the main menu into the prompt of `item`, which shows `shown`.
  void OpenPrompt(int menu_row, int item, std::string_view shown) {
    ASSERT_NO_FATAL_FAILURE(OpenList(menu_row));
    // The mark is taken before the key is sent. Taken afterwards, it could fall behind a prompt
    // that was drawn quickly, and the wait would miss it.
    std::size_t mark = pty->Mark();
    Pick(item);
    std::string_view label = item == kUrlItem ? kUrlLabel : kSecretLabel;
    ASSERT_TRUE(pty->WaitFor(promptLine(label, shown), mark, Patience())) << pty->Output().substr(mark);
  }

  void OpenList(int menu_row) {
    std::size_t mark = pty->Mark();
    Pick(menu_row);
    ASSERT_TRUE(pty->WaitFor("Update Zorva-CLI config: ", mark, Patience())) << pty->Output().substr(mark);
    // The title alone does not show that the list is complete; waiting for its last row too means
    // it is drawn before a caller sends keys.
    ASSERT_TRUE(pty->WaitFor("Zorva API Secret\r\n", mark, Patience()));
  }

  // Replaces the prompt's text `old` with `typed` and confirms it.
  void Retype(const std::string& old, const std::string& typed) {
    // `old` must be exactly what the prompt holds: if it is shorter, the start of the previous
    // text stays in front of `typed`. Erasing, typing and Enter go out in one write.
    pty->Send(erase(old.size()) + typed + "\r");
  }

  [[nodiscard]] testsupport::Settings Stored() {
    auto stored = testsupport::ReadSettings(home.path());
    // This method returns a value, so it cannot use ASSERT. A failed read is recorded and default
    // settings are returned, letting the caller's checks run on.
    EXPECT_TRUE(stored.has_value()) << stored.error().message;
    return stored.value_or(testsupport::Settings{});
  }
};

// The first request each daemon saw since its last reset, or "" for none.
std::string firstRequest(const testsupport::StandinDaemon& daemon) {
  auto requests = daemon.Requests();
  // An error becomes text of its own, so it cannot be mistaken for "no requests" and appears in
  // the failed comparison.
  if (!requests) return "error: " + requests.error().message;
  if (requests->empty()) return "";
  return requests->front().method + " " + requests->front().path;
}

TEST_F(ConfigTest, NewUrlTakesEffectAtOnceAndSurvivesARestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto second = testsupport::StandinDaemon::Start();
  ASSERT_TRUE(second.has_value()) << second.error().message;
  // Started just to obtain an address and stopped again, so that connecting there fails. The
  // address is copied before the stop.
  auto gone = testsupport::StandinDaemon::Start();
  ASSERT_TRUE(gone.has_value()) << gone.error().message;
  const std::string unreachable = gone->BaseUrl();
  gone->Stop();
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));

  // Away to an address where nothing answers: only the settings and Exit.
  const std::string first = daemon->BaseUrl();
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRow, kUrlItem, first + std::string(kEditMark)));
  // Drops what the first daemon saw during startup. From here on an empty record proves that
  // nothing more was sent to the old address.
  ASSERT_TRUE(daemon->Reset().has_value());
  std::size_t mark = pty->Mark();
  Retype(first, unreachable);
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  EXPECT_NE(pty->Output().find(closingLine(kUrlLabel, unreachable + std::string(kEditMark)), mark),
            std::string::npos);
  EXPECT_NE(pty->Output().find("Cannot connect to Zorva", mark), std::string::npos);
  EXPECT_EQ(pty->Output().find("Proxy Type", mark), std::string::npos);

  // Then to the second daemon, the scheme in capitals: the full menu is
  // back, from there, and the text is kept as typed.
  const std::string typed = "HTTP" + second->BaseUrl().substr(4);
  // The menu is the short one at this point, so the settings row is 0 instead of kConfigRow.
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRowShort, kUrlItem, unreachable + std::string(kEditMark)));
  mark = pty->Mark();
  Retype(unreachable, typed);
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  EXPECT_NE(pty->Output().find("Proxy Type", mark), std::string::npos);
  EXPECT_EQ(firstRequest(*second), "GET /proxies");
  EXPECT_EQ(firstRequest(*daemon), "");
  EXPECT_EQ(Stored().url, typed);
  Pick(kExitRow);
  EXPECT_TRUE(exitedWith(Exit(), 0));
  EXPECT_EQ(pty->Stderr(), "");

  // Cleared before the restart, so the request found below can come only from the new process. The
  // new session has its own output, which is why the wait starts at 0 again.
  ASSERT_TRUE(second->Reset().has_value());
  pty.reset();
  ASSERT_NO_FATAL_FAILURE(Launch(pty));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  EXPECT_EQ(firstRequest(*second), "GET /proxies");
  EXPECT_EQ(firstRequest(*daemon), "");
}

TEST_F(ConfigTest, RefusedUrlKeepsThePromptOpen) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  const std::string url = daemon->BaseUrl();
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRow, kUrlItem, url + std::string(kEditMark)));

  const struct {
    std::string typed;
    std::string message;
  } refused[] = {
      {url + "/", "Unknown url type."},
      {"127.0.0.1:9090", "parse \"127.0.0.1:9090\": first path segment in URL cannot contain colon"},
  };
  // Follows what the prompt currently holds. A refused text stays in place, so the next Retype has
  // to erase that text and not the original URL.
  std::string shown = url;
  for (const auto& r : refused) {
    std::size_t mark = pty->Mark();
    Retype(shown, r.typed);
    shown = r.typed;
    ASSERT_TRUE(pty->WaitFor(errorLine(r.message), mark, Patience())) << pty->Output().substr(mark);
    // Refused, the text is still there to edit, marked as bad.
    EXPECT_NE(pty->Output().find(std::string(kBadMark) + " " + promptLine(kUrlLabel, r.typed + std::string(kEditMark)), mark),
              std::string::npos)
        << pty->Output().substr(mark);
  }
  std::size_t mark = pty->Mark();
  Retype(shown, url);
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  EXPECT_EQ(Stored().url, url);
  EXPECT_EQ(pty->Stderr(), "");
}

TEST_F(ConfigTest, SecretIsNeverShownAndIsSentAsTheBearerToken) {
  ASSERT_NO_FATAL_FAILURE(StartWithSecret("old&pw"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  // "old&pw" has six characters, hence six asterisks.
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRow, kSecretItem, masked(6)));

  const std::string secret = "n3w&s3cret";
  std::size_t mark = pty->Mark();
  // Sent without Enter, so the masked text can be checked while the prompt is open and the daemon
  // reset before anything is confirmed. Requests recorded after that reset belong to the new
  // secret.
  pty->Send(erase(6) + secret);
  ASSERT_TRUE(pty->WaitFor(promptLine(kSecretLabel, masked(secret.size())), mark, Patience()));
  ASSERT_TRUE(daemon->Reset().has_value());
  mark = pty->Mark();
  pty->Send("\r");
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  EXPECT_NE(pty->Output().find(closingLine(kSecretLabel, masked(secret.size())), mark), std::string::npos);

  auto requests = daemon->Requests();
  ASSERT_TRUE(requests.has_value()) << requests.error().message;
  ASSERT_FALSE(requests->empty());
  EXPECT_EQ(requests->front().path, "/proxies");
  // Checking the whole list, not just the first entry, catches a later request that still carries
  // the old token.
  for (const auto& request : *requests) {
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + secret) << request.path;
  }
  EXPECT_EQ(Stored().secret, secret);
  // In the file the ampersand is stored as a JSON escape, and the raw string keeps its backslash
  // literal. Reading the setting back, just above, gives the plain character.
  EXPECT_NE(fileBytes(storePath()).find(R"("n3w\u0026s3cret")"), std::string::npos);

  // The empty secret is a secret too: a bare "Bearer" goes out.
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRow, kSecretItem, masked(secret.size())));
  ASSERT_TRUE(daemon->Reset().has_value());
  mark = pty->Mark();
  Retype(secret, "");
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  requests = daemon->Requests();
  ASSERT_TRUE(requests.has_value()) << requests.error().message;
  ASSERT_FALSE(requests->empty());
  EXPECT_EQ(requests->front().Header("Authorization"), "Bearer");
  EXPECT_EQ(Stored().secret, "");

  // Not one character of either secret reached the terminal.
  for (std::string_view piece : {"old", "pw", "n3w", "s3cret", "&"}) {
    EXPECT_EQ(pty->Output().find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(pty->Stderr(), "");
}

TEST_F(ConfigTest, InterruptedEditEndsTheProgramAndChangesNothing) {
  const struct {
    int item;  // -1: the list itself
    std::string key;
    std::string report;
  } cases[] = {
      {-1, "\x03", "^C"},
      {kUrlItem, "\x03", "^C"},
      {kSecretItem, "\x03", "^C"},
      {kSecretItem, "\x04", "^D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item) + ", " + c.report);
    // The old program is ended before its daemon goes away. StartWithSecret then overwrites the
    // settings in the same home with the new daemon's address.
    pty.reset();
    daemon.reset();
    ASSERT_NO_FATAL_FAILURE(StartWithSecret("keep"));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start));
    // Read once the menu is up, so whatever the start might write is already included; the check
    // for emptiness keeps two failed reads from comparing equal.
    const std::string before = fileBytes(storePath());
    ASSERT_FALSE(before.empty());
    if (c.item < 0) {
      ASSERT_NO_FATAL_FAILURE(OpenList(kConfigRow));
    } else {
      std::string shown = c.item == kUrlItem ? daemon->BaseUrl() + std::string(kEditMark) : masked(4);
      ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRow, c.item, shown));
      pty->Send("xyz");  // an edit under way is dropped
    }
    pty->Send(c.key);
    EXPECT_TRUE(exitedWith(Exit(), 1));
    EXPECT_TRUE(EndsWithDiagnostic(pty->Stderr(), c.report)) << pty->Stderr();
    // The first newline is also the last character, so nothing precedes or follows the one
    // diagnostic line.
    EXPECT_EQ(pty->Stderr().find('\n'), pty->Stderr().size() - 1) << "one line only";
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary file.
    EXPECT_TRUE(fileBytes(storePath()) == before);
    auto stored = Stored();
    EXPECT_EQ(stored.url, daemon->BaseUrl());
    EXPECT_EQ(stored.secret, "keep");
  }
}

TEST_F(ConfigTest, OpenPromptHoldsOtherInstancesOff) {
  using Clock = std::chrono::steady_clock;
  // The shortest wait accepted as having tried for the lock; an instance that gave up at once
  // would fall below it.
  const auto kLockWait = std::chrono::milliseconds(950);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitForMenu(0, Wait::Start));
  // A second instance, already at its menu before the first one locks.
  std::optional<testsupport::PtySession> launched;
  ASSERT_NO_FATAL_FAILURE(Launch(launched));
  testsupport::PtySession& other = *launched;
  // The second instance must be past its start before the prompt opens, or it would time out while
  // starting, as the third one does below.
  ASSERT_TRUE(other.WaitFor("Exit\r\n", 0, Patience(Wait::Start))) << other.Output();

  const std::string url = daemon->BaseUrl();
  ASSERT_NO_FATAL_FAILURE(OpenPrompt(kConfigRow, kUrlItem, url + std::string(kEditMark)));

  // The second instance entering the editor gives up.
  std::size_t mark = other.Mark();
  // Opening the list still works while the other instance holds its prompt; it is choosing an
  // item, with the next Enter, that runs into the lock.
  other.Send(std::string(kConfigRow, 'j') + "\r");
  ASSERT_TRUE(other.WaitFor("Zorva API Secret\r\n", mark, Patience())) << other.Output();
  // The clock is read before the key is sent, so the measured time cannot be shorter than the wait
  // itself.
  auto asked = Clock::now();
  other.Send("\r");
  auto status = other.WaitExit(Patience());
  EXPECT_GE(Clock::now() - asked, kLockWait);
  EXPECT_TRUE(exitedWith(status, 1));
  EXPECT_TRUE(EndsWithDiagnostic(other.Stderr(), "timeout")) << other.Stderr();

  // So does a third one starting.
  auto started = Clock::now();
  // No keys are supplied because the program must end before it shows a menu, which the empty
  // output confirms.
  auto third = testsupport::RunCapture({testsupport::ZorvaCliPath()},
                                       testsupport::ProgramEnv(home.path()), "", Patience(Wait::Start));
  ASSERT_TRUE(third.has_value()) << third.error().message;
  EXPECT_GE(Clock::now() - started, kLockWait);
  EXPECT_TRUE(exitedWith(third->status, 1));
  EXPECT_TRUE(EndsWithDiagnostic(third->err, "timeout")) << third->err;
  EXPECT_EQ(third->out, "");

  // The first one finishes its edit as if nothing had happened.
  auto second = testsupport::StandinDaemon::Start();
  ASSERT_TRUE(second.has_value()) << second.error().message;
  mark = pty->Mark();
  // The prompt has stayed open through both timeouts, so it still holds `url`, and that is the
  // text to erase. A fresh daemon makes its first request proof that the new address is in use.
  Retype(url, second->BaseUrl());
  ASSERT_TRUE(WaitForMenu(mark)) << pty->Output().substr(mark);
  EXPECT_EQ(firstRequest(*second), "GET /proxies");
  EXPECT_EQ(Stored().url, second->BaseUrl());
  EXPECT_EQ(pty->Stderr(), "");
}

}  // namespace
}  // namespace screens
