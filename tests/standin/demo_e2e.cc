// `make demo` as a user runs it: the script starts the daemon, points a
// throwaway HOME at it and runs the program in the terminal; when the
// program ends, the daemon and the directory are gone.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char kDown[] = "\x1b[B";
constexpr char kCtrlC[] = "\x03";

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

TEST(Demo, RunsTheProgramAgainstTheDaemonAndCleansUp) {
  testsupport::TempDir tmp;  // the demo's own directory goes in here
  std::vector<std::string> env = testsupport::ProgramEnv(tmp.path() + "/unused-home");
  env.push_back("TMPDIR=" + tmp.path());
  env.push_back("DEMO_PROXIES=40");
  testsupport::PtySession::Options options;
  options.argv = {"bash", ZORVA_SOURCE_DIR "/scripts/demo", ZORVA_BUILD_DIR};
  options.env = env;
  auto demo = testsupport::PtySession::Start(options);
  ASSERT_TRUE(demo.has_value()) << demo.error().message;

  // The full menu: the program reached the daemon through the settings.
  ASSERT_TRUE(demo->WaitFor("Select Proxy", std::chrono::seconds(30))) << demo->Output();
  // Nothing of the script's comes before the program's first screen, which
  // starts by hiding the cursor.
  EXPECT_TRUE(demo->Output().starts_with("\x1b[?25l")) << demo->Output();
  // The daemon's port, from what it told the script in the demo's directory.
  int port = 0;
  for (const auto& dir : std::filesystem::directory_iterator(tmp.path())) {
    std::ifstream said(dir.path() / "daemon-out");
    std::string line;
    std::smatch port_match;
    while (std::getline(said, line)) {
      if (std::regex_match(line, port_match, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) {
        port = std::stoi(port_match[1]);
      }
    }
  }
  ASSERT_NE(port, 0) << "no daemon-out in the demo's directory";

  // Ctrl+C in a live stream is a signal to the whole terminal; the daemon
  // must live through it, and the next menu finds it again.
  demo->Send(std::string(kDown) + kDown);
  ASSERT_TRUE(demo->WaitForPlain("▸ Realtime Traffic")) << demo->Output();
  demo->Send("\r");
  ASSERT_TRUE(demo->WaitFor("Upload：", std::chrono::seconds(30))) << demo->Output();
  std::size_t mark = demo->Mark();
  demo->Send(kCtrlC);
  ASSERT_TRUE(demo->WaitFor("Select Proxy", mark, std::chrono::seconds(30))) << demo->Output();
  EXPECT_TRUE(Accepts(port));

  // Ctrl+C in a menu ends the program with its fatal report; the user
  // ended the demo, which is no failure of it.
  demo->Send(kCtrlC);
  auto status = demo->WaitExit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_NE(demo->Output().find(" ^C\r\n"), std::string::npos) << demo->Output();
  // Once the program has ended, the script says what it ran against.
  EXPECT_NE(demo->Output().find("stand-in daemon on 127.0.0.1:" + std::to_string(port) + " "),
            std::string::npos)
      << demo->Output();
  EXPECT_FALSE(Accepts(port));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// How the program ended decides the demo's status: a report of the user's
// Ctrl+C or Ctrl+D is none of its failures, any other one is. A stand-in
// program ends as told, beside the real daemon and settings tool.
TEST(Demo, EndedByTheUserIsNoFailure) {
  struct Case {
    const char* what;
    std::string report;
    int status;
    int demo_status;
  };
  for (const Case& c : {
           Case{"Ctrl+D in a menu", "2025/01/02 03:04:05 ^D", 1, 0},
           Case{"Exit", "", 0, 0},
           Case{"a failed request", "2025/01/02 03:04:05 500: boom", 1, 1},
           Case{"a report naming ^C among others", "2025/01/02 03:04:05 ^C^C", 1, 1},
           Case{"killed", "2025/01/02 03:04:05 ^C", 137, 137},
       }) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir tmp;
    const std::string build = tmp.path() + "/build";
    for (const char* tool : {"tools/standin-daemon/standin-daemon", "tools/demo-settings/demo-settings"}) {
      const std::filesystem::path to = std::filesystem::path(build) / tool;
      std::filesystem::create_directories(to.parent_path());
      std::filesystem::create_symlink(std::filesystem::path(ZORVA_BUILD_DIR) / tool, to);
    }
    {
      std::ofstream program(build + "/zorva-cli");
      program << "#!/bin/sh\n";
      if (!c.report.empty()) program << "echo '" << c.report << "' >&2\n";
      program << "exit " << c.status << "\n";
    }
    std::filesystem::permissions(build + "/zorva-cli", std::filesystem::perms::owner_all);
    std::filesystem::create_directory(tmp.path() + "/tmp");

    testsupport::PtySession::Options options;
    options.argv = {"bash", ZORVA_SOURCE_DIR "/scripts/demo", build};
    options.env = testsupport::ProgramEnv(tmp.path() + "/unused-home");
    options.env.push_back("TMPDIR=" + tmp.path() + "/tmp");
    options.env.push_back("DEMO_PROXIES=10");
    auto demo = testsupport::PtySession::Start(options);
    ASSERT_TRUE(demo.has_value()) << demo.error().message;
    auto status = demo->WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << demo->Output();
    ASSERT_TRUE(WIFEXITED(*status)) << demo->Output();
    EXPECT_EQ(WEXITSTATUS(*status), c.demo_status) << demo->Output();
    // The report still reaches the terminal.
    EXPECT_NE(demo->Output().find(c.report), std::string::npos) << demo->Output();
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path() + "/tmp"));
  }
}

// `make demo` and `make run` as a user types them: Ctrl+C leaves a live
// screen (the terminal sends it to its whole foreground group), then
// "Exit" ends the program. The target's status is the program's, with no
// word of make's. The tree is the one built already; make builds nothing.
TEST(Demo, MakeTargetsEndWithTheProgramsStatus) {
  auto daemon = testsupport::StandinDaemon::Start({}, "");
  ASSERT_TRUE(daemon.has_value()) << daemon.error().message;
  for (const char* target : {"demo", "run"}) {
    SCOPED_TRACE(target);
    testsupport::TempDir tmp;
    std::vector<std::string> env = testsupport::ProgramEnv(tmp.path());
    env.push_back("TMPDIR=" + tmp.path());
    env.push_back("DEMO_PROXIES=40");
    ASSERT_TRUE(testsupport::WriteSettings(tmp.path(), daemon->BaseUrl(), ""));  // for run
    testsupport::PtySession::Options options;
    options.argv = {"make", "-o", "build", target, "BUILD=" ZORVA_BUILD_DIR};
    options.env = env;
    options.cwd = ZORVA_SOURCE_DIR;
    auto session = testsupport::PtySession::Start(options);
    ASSERT_TRUE(session.has_value()) << session.error().message;

    ASSERT_TRUE(session->WaitFor("Select Proxy", std::chrono::seconds(30))) << session->Output();
    session->Send(std::string(kDown) + kDown);
    ASSERT_TRUE(session->WaitForPlain("▸ Realtime Traffic")) << session->Output();
    session->Send("\r");
    ASSERT_TRUE(session->WaitFor("Upload：", std::chrono::seconds(30))) << session->Output();
    std::size_t mark = session->Mark();
    session->Send(kCtrlC);
    ASSERT_TRUE(session->WaitFor("Select Proxy", mark, std::chrono::seconds(30))) << session->Output();
    mark = session->Mark();
    for (int i = 0; i < 5; ++i) session->Send(kDown);
    ASSERT_TRUE(session->WaitForPlain("▸ Exit", mark, std::chrono::seconds(10))) << session->Output();
    session->Send("\r");

    auto status = session->WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << session->Output();
    ASSERT_TRUE(WIFEXITED(*status)) << session->Output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << session->Output();
    EXPECT_EQ(session->Output().find("make:"), std::string::npos) << session->Output();
  }
}

}  // namespace
