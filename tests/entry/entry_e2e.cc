/*
 * Starts the interactive zorva-cli program in throwaway home directories and checks what its start
 * does to the settings file and how it ends when that file cannot be used. A test prepares the
 * home first, runs the program with keys that leave its menu, then reads the file back by key or
 * as raw bytes. Starts that get as far as the connection check are given a network of their own or
 * a port that refuses, so the outcome does not hang on what listens on the machine. Failed starts
 * share one check of status, message and silence on standard output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/own_network.h"
#include "tests/support/patience.h"
#include "tests/support/refusing_port.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/store_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Matches the date and time including the space after them. It is not anchored, so ExpectFatal
// also requires the match to be at position 0.
const std::regex kDiagnosticLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

std::string SettingsFile(const std::string& home) { return home + "/.config/zorva/zorva_cli.db"; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored bytes of a setting; none when the record is missing.
std::optional<std::string> Stored(const std::string& home, const char* key) {
  // Values are stored with their JSON quotes, so an empty secret comes back as two quote
  // characters, which differs from no record at all.
  return testsupport::StoredValue(SettingsFile(home), "ZORVA_CLI", key);
}

// A run's result with its wall time in seconds, the start of the process and of any wrapper
// included.
struct Outcome {
  testsupport::RunResult result;
  double seconds = 0;
};

// Runs the program with `args` and HOME at `home`; through `wrapper` (a
// command that runs the rest of its arguments) when one is given.
Outcome RunProgram(const std::string& home, std::vector<std::string> args = {},
                   const std::vector<std::string>& wrapper = {}) {
  // The program is put in front first and the wrapper in front of that, which gives wrapper,
  // program, arguments.
  args.insert(args.begin(), testsupport::ZorvaCliPath());
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  const auto start = std::chrono::steady_clock::now();
  // The main menu follows the start; these keys leave it through "Exit",
  // the last row, whichever rows it shows.
  auto r = testsupport::RunCapture(args, testsupport::ProgramEnv(home), "jjjjj\r",
                                  testsupport::Patience(testsupport::Wait::Start));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The failure is recorded without ending the test, and the caller gets an empty result to check.
  if (!r) {
    ADD_FAILURE() << r.error().message;
    return {};
  }
  return {std::move(*r), took.count()};
}

// What follows the timestamp must equal the message and one line end, so a second line or extra
// detail on standard error fails too.
void ExpectFatal(const testsupport::RunResult& r, const std::string& message) {
  EXPECT_EQ(testsupport::ExitCode(r), 1);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(r.err, m, kDiagnosticLine) && m.position(0) == 0 &&
              r.err.substr(static_cast<std::size_t>(m.length(0))) == message + "\n")
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Entry, AFreshHomeGetsBothDefaultsWhateverTheArguments) {
  testsupport::TempDir scratch;
  std::string why;
  const auto own_network = testsupport::OwnNetwork(scratch.path(), why);
  if (!own_network) {
    GTEST_SKIP() << "no user and network namespace of its own here (unshare -rn), so the first "
                    "start would reach whatever listens on this machine's 127.0.0.1:9090: "
                 << why;
  }
  // "--helpme" and "-help" come close to the help flags but are not among them, so the program
  // must start as usual.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-v", "anything", "--helpme", "-help"}}) {
    testsupport::TempDir home;
    const Outcome run = RunProgram(home.path(), args, *own_network);
    EXPECT_EQ(testsupport::ExitCode(run.result), 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    // The full main menu: the connection check reached the daemon there.
    EXPECT_NE(run.result.out.find("Proxy Type"), std::string::npos) << run.result.out;
    EXPECT_EQ(Stored(home.path(), "ZORVA_API_URL"), "\"http://127.0.0.1:9090\"");
    // 21 characters of address and two quotes make 23, so nothing else, such as a line end, is
    // stored with the value.
    EXPECT_EQ(Stored(home.path(), "ZORVA_API_URL").value_or("").size(), 23u);
    EXPECT_EQ(Stored(home.path(), "ZORVA_API_SECRET"), "\"\"");
  }
}

// The three flags that answer and end the program: nothing is read from
// standard input, no settings file or directory comes to be, and the flag
// counts wherever it stands among ignored arguments.
TEST(Entry, HelpAndVersionAnswerWithoutTouchingTheSettings) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--version"}, "zorva-cli " ZORVA_CLI_VERSION},
      {{"--help"}, "Usage: zorva-cli [-h | --help | --version]"},
      {{"-h"}, "Usage: zorva-cli [-h | --help | --version]"},
      {{"anything", "--version"}, "zorva-cli " ZORVA_CLI_VERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    testsupport::TempDir home;
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), testsupport::ZorvaCliPath());
    // The menu's keys are offered here too, so a program that wrongly went on to the menu would
    // leave it rather than hang, and the checks below would show it.
    auto r = testsupport::RunCapture(argv, testsupport::ProgramEnv(home.path()), "jjjjj\r");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(testsupport::ExitCode(*r), 0) << r->err;
    EXPECT_EQ(r->err, "");
    EXPECT_EQ(r->out.substr(0, r->out.find('\n')), c.first_line);
    EXPECT_TRUE(r->out.ends_with("\n"));
    // Even the parent directory must be missing, as opening the settings would have created it.
    EXPECT_FALSE(fs::exists(home.path() + "/.config")) << "the settings were opened";
  }
}

TEST(Entry, UsageNamesTheSettingsFileAndTheEnvironment) {
  testsupport::TempDir home;
  auto r = testsupport::RunCapture({testsupport::ZorvaCliPath(), "--help"},
                                   testsupport::ProgramEnv(home.path()), "");
  ASSERT_TRUE(r) << r.error().message;
  for (const char* text : {"$HOME/.config/zorva/zorva_cli.db", "http://127.0.0.1:9090", "HTTP_PROXY",
                           "ZORVA_PROBE_URL", "NO_COLOR", "zorva-cli(1)"}) {
    EXPECT_NE(r->out.find(text), std::string::npos) << text;
  }
}

TEST(Entry, OnlyTheMissingSettingIsWritten) {
  testsupport::TempDir home;
  auto refusing = testsupport::RefusingPort::Open();
  ASSERT_TRUE(refusing) << refusing.error().message;
  // An address unlike the default, so that a start which overwrote it would show.
  const std::string url = refusing->BaseUrl() + "/api";
  auto seeded = testsupport::WriteSettings(home.path(), url, "to drop");
  ASSERT_TRUE(seeded) << seeded.error().message;
  // Seeding writes both settings; deleting one record leaves the state of a file where only the
  // secret is missing.
  testsupport::RunSql(SettingsFile(home.path()),
                      "DELETE FROM record WHERE key = 'ZORVA_API_SECRET'");
  const Outcome run = RunProgram(home.path());
  EXPECT_EQ(testsupport::ExitCode(run.result), 0) << run.result.err;
  EXPECT_EQ(Stored(home.path(), "ZORVA_API_URL"), "\"" + url + "\"");
  EXPECT_EQ(Stored(home.path(), "ZORVA_API_SECRET"), "\"\"");

  // With both present nothing is written at all, an empty secret included.
  const std::string before = ReadBytes(SettingsFile(home.path()));
  EXPECT_EQ(testsupport::ExitCode(RunProgram(home.path()).result), 0);
  // Whole files are compared because rewriting equal values would not show when they are read by
  // key.
  EXPECT_EQ(ReadBytes(SettingsFile(home.path())), before);
}

TEST(Entry, ALockedSettingsFileEndsInTimeoutAfterAboutASecond) {
  testsupport::TempDir home;
  auto refusing = testsupport::RefusingPort::Open();
  ASSERT_TRUE(refusing) << refusing.error().message;
  // The file has to exist before it can be locked: the open below does not create it.
  auto seeded = testsupport::WriteSettings(home.path(), refusing->BaseUrl(), "");
  ASSERT_TRUE(seeded) << seeded.error().message;
  // The lock belongs to this open file and lasts until the close after the run. O_CLOEXEC keeps
  // the descriptor out of the program started meanwhile.
  const int fd = ::open(SettingsFile(home.path()).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const Outcome run = RunProgram(home.path());
  ::close(fd);
  ExpectFatal(run.result, "timeout");
  EXPECT_TRUE(std::regex_match(run.result.err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} timeout\n)")))
      << run.result.err;
  // Only the lower bound is checked, a little under one second, to show that the program waited
  // for the lock; on a slow machine the run may take longer.
  EXPECT_GE(run.seconds, 0.9);
}

TEST(Entry, StoreFailuresAtStartAreFatal) {
  testsupport::TempDir dir;
  // HOME itself is a regular file here, so creating the directories below it must fail.
  const std::string plain = dir.path() + "/plain";
  std::ofstream(plain) << "a file where a directory should be";
  ExpectFatal(RunProgram(plain).result, "mkdir " + plain + ": not a directory");

  const std::string home = dir.path() + "/home";
  // The directories are made beforehand, so that the failure comes from the file's content and not
  // from its path.
  fs::create_directories(home + "/.config/zorva");
  const std::string garbage = "not a settings file at all\n";
  std::ofstream(SettingsFile(home)) << garbage;
  ExpectFatal(RunProgram(home).result, "file is not a database");
  // A file that is not a database is left exactly as it was, neither replaced nor emptied.
  EXPECT_EQ(ReadBytes(SettingsFile(home)), garbage);
}

}  // namespace
