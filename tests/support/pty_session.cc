/*
 * Runs a child on a pseudo-terminal and gathers its output into two growing strings that the waits
 * search. Start forks and confirms the exec; after that the WaitFor family repeats the same two
 * steps, looking at the text gathered so far and then letting Pump poll for more. ReadFrom resets
 * a descriptor once its other side has closed, and the loops take an invalid descriptor to mean
 * that no more can come from there. No thread reads in the background, so output is taken in only
 * while Send or one of the waits is running.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <utility>

#include "tests/support/ansi.h"
#include "tests/support/spawn.h"

namespace testsupport {
namespace {

int MillisUntil(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions, so 0.4 ms left becomes 0. A passed deadline is raised to 0 too,
  // since poll takes a negative timeout as wait forever; the cap of one hour keeps the cast to int
  // in range.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000 * 60 * 60));
}

}  // namespace

util::Result<PtySession> PtySession::Start(const Options& options) {
  if (options.argv.empty()) return util::Fail("PtySession: empty argv");
  EnsureStandardDescriptors();
  IgnoreSigpipe();
  CStringArray argv(options.argv);
  CStringArray env(options.env);
  auto report = MakePipe();
  if (!report) return std::unexpected(report.error());
  Pipe err_pipe;
  if (options.separate_stderr) {
    auto made = MakePipe();
    if (!made) return std::unexpected(made.error());
    err_pipe = std::move(*made);
  }

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return util::Fail(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    // forkpty has already put the terminal on 0, 1 and 2, so only 2 is replaced. The copy made by
    // dup2 is not close-on-exec and therefore survives the exec.
    if (err_pipe.write.valid()) dup2(err_pipe.write.get(), 2);
    ExecChild(argv, env, options.cwd.c_str(), report->write.get());
  }

  PtySession session;
  session.pid_ = pid;
  session.master_ = util::UniqueFd(master);
  // The descriptor must not reach later children: a leaked master keeps
  // their terminal from ever closing.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  SetNonBlocking(master);
  if (options.watch_mode) {
    // O_NOCTTY keeps this terminal from becoming the test process's own controlling terminal.
    session.slave_ = util::UniqueFd(open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
  }
  if (err_pipe.read.valid()) {
    // While this process held a write end, the pipe would never report end of file and the stderr
    // waits could not tell that the child is gone.
    err_pipe.write.Reset();
    session.stderr_pipe_ = std::move(err_pipe.read);
    SetNonBlocking(session.stderr_pipe_.get());
  }
  if (auto exec = AwaitExec(*report, options.argv[0]); !exec) {
    return std::unexpected(exec.error());  // the destructor reaps the child
  }
  return session;
}

// The source's pid becomes -1, so its destructor neither kills nor reaps the child that now
// belongs to the new object.
PtySession::PtySession(PtySession&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      status_(other.status_),
      master_(std::move(other.master_)),
      slave_(std::move(other.slave_)),
      stderr_pipe_(std::move(other.stderr_pipe_)),
      output_(std::move(other.output_)),
      stderr_(std::move(other.stderr_)) {}

PtySession::~PtySession() {
  // Once reaped, the pid may be given to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
}

void PtySession::Send(std::string_view keys) {
  while (!keys.empty() && master_.valid()) {
    ssize_t n = write(master_.get(), keys.data(), keys.size());
    if (n > 0) {
      keys.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;  // the terminal is gone
    // The terminal takes no more input for now. Waking on output as well lets Drain make room for
    // a child that is stuck writing and so not reading.
    pollfd fds[2] = {{master_.get(), POLLOUT | POLLIN, 0}, {stderr_pipe_.get(), POLLIN, 0}};
    poll(fds, stderr_pipe_.valid() ? 2 : 1, 100);
    Drain();
  }
}

bool PtySession::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor(text, 0, timeout);
}

bool PtySession::WaitFor(std::string_view text, std::size_t from,
                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Where the next search begins. With a text of 3 bytes and 10 bytes searched in vain it moves to
  // 10 - 3 + 1 = 8, because bytes 8 and 9 could still start a match.
  std::size_t scan = from;
  for (;;) {
    if (scan < output_.size() && output_.find(text, scan) != std::string::npos) return true;
    // The search above needs at least one byte after `scan`; an empty text matches as soon as the
    // output reaches `from`.
    if (text.empty() && output_.size() >= from) return true;
    // Only the tail can still complete a match with later output.
    if (output_.size() >= text.size()) scan = std::max(from, output_.size() - text.size() + 1);
    if (!master_.valid()) return false;
    // Pump may return false slightly early because milliseconds are rounded down, so the clock has
    // the last word. When bytes did arrive, they are searched before giving up.
    if (!Pump(deadline) && Clock::now() >= deadline) return false;
  }
}

bool PtySession::WaitForRegex(const std::string& re, std::chrono::milliseconds timeout) {
  return WaitForRegex(re, 0, timeout);
}

bool PtySession::WaitForRegex(const std::string& re, std::size_t from,
                              std::chrono::milliseconds timeout) {
  const std::regex pattern(re);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // An iterator beyond the end would be undefined, hence the check. The whole range is searched
    // each time, since a regex match has no fixed length from which to work out a tail.
    if (from <= output_.size() &&
        std::regex_search(output_.begin() + static_cast<std::ptrdiff_t>(from), output_.end(),
                          pattern)) {
      return true;
    }
    if (!master_.valid()) return false;
    if (!Pump(deadline) && Clock::now() >= deadline) return false;
  }
}

bool PtySession::WaitForPlain(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitForPlain(text, 0, timeout);
}

bool PtySession::WaitForPlain(std::string_view text, std::size_t from,
                              std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Stripping starts again from `from` each round, because a control sequence may be split
    // between two reads. substr throws when `from` lies past the end.
    if (from <= output_.size() &&
        StripAnsi(std::string_view(output_).substr(from)).find(text) != std::string::npos) {
      return true;
    }
    if (!master_.valid()) return false;
    if (!Pump(deadline) && Clock::now() >= deadline) return false;
  }
}

bool PtySession::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (stderr_.find(text) != std::string::npos) return true;
    // Also the case when stderr was not separated: the wait then fails at once.
    if (!stderr_pipe_.valid()) return false;
    if (!Pump(deadline) && Clock::now() >= deadline) return false;
  }
}

bool PtySession::Resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  return master_.valid() && ioctl(master_.get(), TIOCSWINSZ, &size) == 0;
}

bool PtySession::SetMode(const termios& mode) {
  // TCSANOW applies the mode immediately instead of waiting for pending output to drain.
  return slave_.valid() && tcsetattr(slave_.get(), TCSANOW, &mode) == 0;
}

bool PtySession::HoldOutput(bool held) {
  return slave_.valid() && tcflow(slave_.get(), held ? TCOOFF : TCOON) == 0;
}

std::optional<termios> PtySession::Mode() const {
  termios mode{};
  if (!slave_.valid() || tcgetattr(slave_.get(), &mode) != 0) return std::nullopt;
  return mode;
}

void PtySession::Kill(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

std::optional<int> PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    if (Reap(WNOHANG)) break;
    if (Clock::now() >= deadline) return std::nullopt;
    // No way to poll for a child's exit along with the descriptors: look
    // again after a short slice, or as soon as output arrives.
    Pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
  }
  // The child's last output may still be buffered when it is reaped; this collects it before the
  // caller looks at Output().
  Drain();
  return status_;
}

bool PtySession::Reap(int options) {
  // waitpid with -1 would collect any child of the test process, so an unset pid must stop here.
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return reaped_;
}

bool PtySession::ReadFrom(util::UniqueFd& fd, std::string& into) {
  bool got = false;
  char buf[16384];
  // Reads until EAGAIN, which needs a non-blocking descriptor. An invalid one skips the loop, so
  // callers need not check first.
  while (fd.valid()) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // 0 on a pipe, EIO on the master: the other side has closed.
    fd.Reset();
  }
  return got;
}

void PtySession::Drain() {
  ReadFrom(master_, output_);
  ReadFrom(stderr_pipe_, stderr_);
}

bool PtySession::Pump(Clock::time_point deadline) {
  for (;;) {
    if (!Open()) return false;
    pollfd fds[2];
    nfds_t count = 0;
    if (master_.valid()) fds[count++] = {master_.get(), POLLIN, 0};
    if (stderr_pipe_.valid()) fds[count++] = {stderr_pipe_.get(), POLLIN, 0};
    int ready = poll(fds, count, MillisUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    bool got = ReadFrom(master_, output_);
    // ReadFrom stands on the left of || so that stderr is read even when the terminal already gave
    // something.
    got = ReadFrom(stderr_pipe_, stderr_) || got;
    // A wake-up without bytes means that a descriptor closed; if the other is still open, polling
    // goes on with it.
    if (got || !Open()) return got;
  }
}

}  // namespace testsupport
