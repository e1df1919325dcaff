// The program started with one of its standard descriptors closed, as
// `zorva-cli >&-` does: the place stays taken by /dev/null, so nothing of
// the program's own (the settings file, a socket) lands there and gets
// the menus written into it, or is read as keys.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>

#include "tests/screens/screen_session.h"
#include "tests/support/paths.h"
#include "tests/support/settings.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;
using screens::Patience;
using screens::Wait;

/// The program on a pseudo-terminal (its standard input, output and error)
/// with standard error on a pipe instead and descriptor `closed` closed.
class ClosedDescriptorRun {
 public:
  ClosedDescriptorRun(const std::string& home, int closed) {
    testsupport::EnsureStandardDescriptors();
    testsupport::CStringArray argv({testsupport::ZorvaCliPath()});
    testsupport::CStringArray env(testsupport::ProgramEnv(home));
    auto report = testsupport::MakePipe();
    auto err = testsupport::MakePipe();
    winsize size{40, 200, 0, 0};
    if (!report || !err || openpty(master_.out(), slave_.out(), nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no pipe or terminal";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (login_tty(dup(slave_.get())) != 0) _exit(126);
      dup2(err->write.get(), 2);
      close(closed);
      testsupport::ExecChild(argv, env, "", report->write.get());
    }
    err->write.Reset();
    err_ = std::move(err->read);
    testsupport::SetNonBlocking(err_.get());
    testsupport::SetNonBlocking(master_.get());
    auto exec = testsupport::AwaitExec(*report, testsupport::ZorvaCliPath());
    EXPECT_TRUE(exec.has_value()) << exec.error().message;
  }
  ~ClosedDescriptorRun() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  /// Waits until the program's widget has put the terminal in raw mode.
  bool WaitForRawMode() {
    return Until([&] {
      termios mode{};
      return tcgetattr(slave_.get(), &mode) == 0 && (mode.c_lflag & ICANON) == 0;
    });
  }
  /// What the program's descriptor `fd` is.
  std::string Target(int fd) const {
    char target[PATH_MAX] = {};
    std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "(none)";
  }
  void Type(std::string_view keys) { ASSERT_EQ(write(master_.get(), keys.data(), keys.size()), ssize_t(keys.size())); }
  std::optional<int> Wait() {
    Until([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return status_.has_value();
    });
    Drain();
    return status_;
  }
  const std::string& Output() { return Drain(), output_; }
  const std::string& Errors() { return Drain(), errors_; }

 private:
  template <class Done>
  bool Until(Done done) {
    const auto deadline = Clock::now() + Patience();
    while (!done()) {
      if (Clock::now() > deadline) return false;
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void Drain() {
    char buf[4096];
    for (ssize_t n; (n = read(master_.get(), buf, sizeof buf)) > 0;) output_.append(buf, std::size_t(n));
    for (ssize_t n; (n = read(err_.get(), buf, sizeof buf)) > 0;) errors_.append(buf, std::size_t(n));
  }

  class Fd {
   public:
    ~Fd() {
      if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int* out() { return &fd_; }

   private:
    int fd_ = -1;
  };
  Fd master_, slave_;
  util::UniqueFd err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_, errors_;
};

TEST(ClosedDescriptors, EachStandardDescriptorIsTakenByDevNull) {
  // A base URL where nobody listens: the menu is "CLI config", "Exit".
  auto gone = testsupport::StandinDaemon::Start();
  ASSERT_TRUE(gone.has_value());
  const std::string url = gone->BaseUrl();
  gone->Stop();

  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    testsupport::TempDir home;
    ASSERT_TRUE(testsupport::WriteSettings(home.path(), url, "").has_value());
    ClosedDescriptorRun run(home.path(), closed);
    if (closed == 0) {
      // No keys at all: the menu ends at once with the end of the input.
      auto status = run.Wait();
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
      EXPECT_TRUE(screens::EndsWithDiagnostic(run.Errors(), "EOF")) << run.Errors();
      EXPECT_NE(run.Output().find("Exit"), std::string::npos) << run.Output();
      continue;
    }
    ASSERT_TRUE(run.WaitForRawMode()) << run.Output() << run.Errors();
    EXPECT_EQ(run.Target(closed), "/dev/null");
    if (closed == 1) {
      run.Type("j\r");  // "Exit"
      auto status = run.Wait();
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
      EXPECT_EQ(run.Output(), "");
      EXPECT_EQ(run.Errors(), "");
    } else {
      run.Type("\x03");
      auto status = run.Wait();
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
      EXPECT_NE(run.Output().find("Exit"), std::string::npos) << run.Output();
    }
  }
}

}  // namespace
}  // namespace terminal
