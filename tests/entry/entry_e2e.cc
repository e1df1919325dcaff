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
#include "tests/support/patience.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/store_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::regex kDiagnosticLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

std::string SettingsFile(const std::string& home) { return home + "/.config/zorva/zorva_cli.db"; }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored bytes of a setting; none when the record is missing.
std::optional<std::string> Stored(const std::string& home, const char* key) {
  return testsupport::StoredValue(SettingsFile(home), "ZORVA_CLI", key);
}

struct Outcome {
  testsupport::RunResult result;
  double seconds = 0;
};

Outcome RunProgram(const std::string& home, std::vector<std::string> args = {}) {
  args.insert(args.begin(), testsupport::ZorvaCliPath());
  const auto start = std::chrono::steady_clock::now();
  // The main menu follows the start; these keys leave it through "Exit",
  // the last row, whichever rows it shows.
  auto r = testsupport::RunCapture(args, testsupport::ProgramEnv(home), "jjjjj\r",
                                  testsupport::Patience(testsupport::Wait::Start));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!r) {
    ADD_FAILURE() << r.error().message;
    return {};
  }
  return {std::move(*r), took.count()};
}

int ExitCode(const testsupport::RunResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

void ExpectFatal(const testsupport::RunResult& r, const std::string& message) {
  EXPECT_EQ(ExitCode(r), 1);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(r.err, m, kDiagnosticLine) && m.position(0) == 0 &&
              r.err.substr(static_cast<std::size_t>(m.length(0))) == message + "\n")
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Entry, AFreshHomeGetsBothDefaultsWhateverTheArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "-v", "anything"}}) {
    testsupport::TempDir home;
    const Outcome run = RunProgram(home.path(), args);
    EXPECT_EQ(ExitCode(run.result), 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(Stored(home.path(), "ZORVA_API_URL"), "\"http://127.0.0.1:9090\"");
    EXPECT_EQ(Stored(home.path(), "ZORVA_API_URL").value_or("").size(), 23u);
    EXPECT_EQ(Stored(home.path(), "ZORVA_API_SECRET"), "\"\"");
  }
}

TEST(Entry, OnlyTheMissingSettingIsWritten) {
  testsupport::TempDir home;
  auto seeded = testsupport::WriteSettings(home.path(), "http://127.0.0.1:9/api", "to drop");
  ASSERT_TRUE(seeded) << seeded.error().message;
  testsupport::RunSql(SettingsFile(home.path()), "DELETE FROM record WHERE key = 'ZORVA_API_SECRET'");
  const Outcome run = RunProgram(home.path());
  EXPECT_EQ(ExitCode(run.result), 0) << run.result.err;
  EXPECT_EQ(Stored(home.path(), "ZORVA_API_URL"), "\"http://127.0.0.1:9/api\"");
  EXPECT_EQ(Stored(home.path(), "ZORVA_API_SECRET"), "\"\"");

  // With both present nothing is written at all, an empty secret included.
  const std::string before = ReadBytes(SettingsFile(home.path()));
  EXPECT_EQ(ExitCode(RunProgram(home.path()).result), 0);
  EXPECT_EQ(ReadBytes(SettingsFile(home.path())), before);
}

TEST(Entry, ALockedSettingsFileEndsInTimeoutAfterAboutASecond) {
  testsupport::TempDir home;
  auto seeded = testsupport::WriteSettings(home.path(), "http://127.0.0.1:9090", "");
  ASSERT_TRUE(seeded) << seeded.error().message;
  const int fd = ::open(SettingsFile(home.path()).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const Outcome run = RunProgram(home.path());
  ::close(fd);
  ExpectFatal(run.result, "timeout");
  EXPECT_TRUE(std::regex_match(run.result.err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} timeout\n)")))
      << run.result.err;
  EXPECT_GE(run.seconds, 0.9);
}

TEST(Entry, StoreFailuresAtStartAreFatal) {
  testsupport::TempDir dir;
  const std::string plain = dir.path() + "/plain";
  std::ofstream(plain) << "a file where a directory should be";
  ExpectFatal(RunProgram(plain).result, "mkdir " + plain + ": not a directory");

  const std::string home = dir.path() + "/home";
  fs::create_directories(home + "/.config/zorva");
  const std::string garbage = "not a settings file at all\n";
  std::ofstream(SettingsFile(home)) << garbage;
  ExpectFatal(RunProgram(home).result, "file is not a database");
  EXPECT_EQ(ReadBytes(SettingsFile(home)), garbage);
}

}  // namespace
