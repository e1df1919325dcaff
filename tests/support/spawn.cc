/*
 * Starts child processes and reports a failed exec to the parent as an ordinary error. The report
 * pipe carries this: it is close-on-exec, so a successful exec closes it silently, while a failure
 * sends errno through it. The parent has to call AwaitExec after the fork, and ExecChild must run
 * only in the child because it replaces or ends the process.
 */
#include "tests/support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace testsupport {

CStringArray::CStringArray(const std::vector<std::string>& items) : items_(items) {
  // The pointers lead into items_, which is complete by now and must not change afterwards.
  for (std::string& item : items_) pointers_.push_back(item.data());
  pointers_.push_back(nullptr);
}

util::Result<Pipe> MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return util::Fail(std::string("pipe: ") + std::strerror(errno));
  return Pipe{util::UniqueFd(fds[0]), util::UniqueFd(fds[1])};
}

void ExecChild(const CStringArray& argv, const CStringArray& env, const char* cwd,
               int report_fd) {
  // The set is empty despite its name: a blocked signal would stay blocked across exec, so this
  // unblocks them all.
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(sig, SIG_DFL);
  }
  // The report pipe is close-on-exec, so it may stay open above 2; every
  // other inherited descriptor (a daemon's stdin pipe, say) must not leak.
  int keep = report_fd;
  // With the report on 9, say, it is copied to 3 and everything from 4 up is closed. dup2 does not
  // copy the close-on-exec flag; unless it is set again, the pipe would outlive the exec and
  // AwaitExec would keep waiting.
  if (keep > 3) {
    if (dup2(keep, 3) < 0) _exit(127);
    keep = 3;
    fcntl(keep, F_SETFD, FD_CLOEXEC);
  }
  close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
  int err = 0;
  if (cwd != nullptr && *cwd != '\0' && chdir(cwd) != 0) {
    err = errno;
  } else {
    // The program is looked up in this process's PATH, not in the one inside `env`.
    execvpe(argv.get()[0], argv.get(), env.get());
    err = errno;
  }
  ssize_t ignored = write(keep, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

util::Status AwaitExec(Pipe& report, const std::string& program) {
  // The parent's own write end has to go first, or the read below would never see end of file.
  report.write.Reset();
  int err = 0;
  ssize_t n;
  do {
    n = read(report.read.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  report.read.Reset();
  if (n == static_cast<ssize_t>(sizeof err)) {
    return util::Fail("exec " + program + ": " + std::strerror(err));
  }
  return {};
}

util::Result<PipedChild> SpawnPiped(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env) {
  EnsureStandardDescriptors();
  IgnoreSigpipe();
  CStringArray c_argv(argv);
  CStringArray c_env(env);
  auto in = MakePipe();
  auto out = MakePipe();
  auto err = MakePipe();
  auto report = MakePipe();
  // If one pipe failed, returning closes those that were made.
  for (auto* made : {&in, &out, &err, &report}) {
    if (!*made) return std::unexpected(made->error());
  }
  pid_t pid = fork();
  if (pid < 0) return util::Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(in->read.get(), 0);
    dup2(out->write.get(), 1);
    dup2(err->write.get(), 2);
    ExecChild(c_argv, c_env, nullptr, report->write.get());
  }
  // The child has its own copies. Keeping the write ends here would hold `out` and `err` open
  // after the child is gone.
  in->read.Reset();
  out->write.Reset();
  err->write.Reset();
  if (auto exec = AwaitExec(*report, argv[0]); !exec) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(exec.error());
  }
  return PipedChild{pid, std::move(in->write), std::move(out->read), std::move(err->read)};
}

void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

void EnsureStandardDescriptors() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Going upwards matters: the lower numbers are filled already, so open returns exactly `fd`.
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
        int null_fd = open("/dev/null", O_RDWR);  // takes the lowest free number: fd
        (void)null_fd;
      }
    }
  });
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // Looking before checking the time means that even a limit of 0 collects a child that has
    // already ended.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

}  // namespace testsupport
