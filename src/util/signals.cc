#include "util/signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/diag.h"

namespace util {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE};
constexpr int kWatched[] = {SIGINT, SIGTERM};

// Every change of a disposition, and the watchers, are made under this.
std::mutex g_mu;

bool FoundAtDefault(const struct sigaction& found) {
  return (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_DFL;
}

// A pipe whose write end a signal handler writes without blocking: both
// ends close-on-exec, the read end also with `read_flags`.
[[nodiscard]] Result<std::pair<UniqueFd, UniqueFd>> MakeWakeupPipe(int read_flags) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(std::strerror(errno));
  std::pair<UniqueFd, UniqueFd> ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto [fd, flags] : {std::pair{fds[0], read_flags}, std::pair{fds[1], O_NONBLOCK}}) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now | flags) != 0) return Fail(std::strerror(errno));
  }
  return ends;
}

// What an ending signal puts right, and a continued process takes again.
// Written on the interactive flow before the flag that publishes it.
termios g_saved_mode;
termios g_changed_mode;
int g_mode_fd = -1;
std::atomic<bool> g_mode_changed{false};
std::string_view g_show_cursor;
std::atomic<bool> g_cursor_hidden{false};
// Set when the process stops itself for the shell; taken when continued.
std::atomic<bool> g_stopped{false};

// Writes what fits at once: a terminal that takes no output (Ctrl+S, a
// wedged remote session) must not hold a handler, and with it the end of
// the process. Standard output's flags are shared with whoever else has
// the terminal, the shell among them, so they are put back at once.
void WriteWithoutWaiting(int fd, std::string_view text) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags);
}

// The terminal as it was before the widget or screen changed it. Setting a
// mode does not wait for the output to drain (TCSANOW).
void PutTerminalBack() {
  if (g_mode_changed.load()) ::tcsetattr(g_mode_fd, TCSANOW, &g_saved_mode);
  if (g_cursor_hidden.load()) WriteWithoutWaiting(1, g_show_cursor);
}

extern "C" void RepairAndEnd(int sig) {
  const int saved = errno;
  PutTerminalBack();
  errno = saved;
  // Installed with SA_RESETHAND, so the disposition is the default again;
  // the signal stays blocked until this handler returns, and then ends the
  // process as if no handler had been there.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

/// The screens' watchers of SIGINT and SIGTERM.
struct Hub {
  struct Watcher {
    std::uint64_t ticket;
    std::function<void()> on_signal;
  };
  std::vector<Watcher> watchers;
  std::uint64_t next_ticket = 1;
  // Set by a watcher whose screen ended: the signals stay caught until the
  // next one, shared by all such watchers.
  bool ended_waiting = false;
  bool dispatching = false;
  // While it catches, the dispositions to put back once nobody waits.
  bool catching = false;
  struct sigaction outside[std::size(kWatched)] = {};
};

Hub& TheHub() {
  // Never destroyed, so watchers registered when the process ends cannot
  // outlive it.
  static Hub* hub = new Hub;
  return *hub;
}

// The write end of the hub's pipe, read by its signal handler.
int g_hub_wake = -1;

extern "C" void HandToWatchers(int sig) {
  const int saved = errno;
  const auto number = static_cast<unsigned char>(sig);
  // With the pipe full the dispatcher already has a signal to deliver, and
  // this one would reach the same (by then empty) list.
  [[maybe_unused]] ssize_t n = ::write(g_hub_wake, &number, 1);
  errno = saved;
}

void LetGoLocked(Hub& hub) {
  if (!hub.catching) return;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &hub.outside[i], nullptr);
  hub.catching = false;
}

void CatchLocked(Hub& hub) {
  if (hub.catching) return;
  struct sigaction ours = {};
  ours.sa_handler = HandToWatchers;
  ours.sa_flags = SA_RESTART;
  sigemptyset(&ours.sa_mask);
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &ours, &hub.outside[i]);
  hub.catching = true;
}

// Takes every watcher off the list for one signal, and puts back the
// dispositions found before the first. Whether anyone had been waiting,
// ended watchers included.
bool TakeWatchers(std::vector<Hub::Watcher>& due) {
  Hub& hub = TheHub();
  std::lock_guard lock(g_mu);
  due.swap(hub.watchers);
  const bool waited = !due.empty() || hub.ended_waiting;
  hub.ended_waiting = false;
  LetGoLocked(hub);
  return waited;
}

// Hands one signal to every waiting watcher. A signal that finds nobody
// waiting came in right behind another one, after the watchers had been
// used up but before the dispositions were put back: it is raised again,
// to have the effect it has with nobody waiting (ending the process, the
// terminal put right first), rather than being lost.
void Deliver(int sig) {
  std::vector<Hub::Watcher> due;
  if (!TakeWatchers(due)) {
    ::kill(::getpid(), sig);
    return;
  }
  for (Hub::Watcher& watcher : due) watcher.on_signal();
}

void Dispatch(int fd) {
  for (;;) {
    unsigned char number = 0;
    const ssize_t n = ::read(fd, &number, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    Deliver(number);
  }
}

// The pipe and the dispatcher thread, made at the first watcher; both stay
// for the life of the process.
[[nodiscard]] Status StartDispatcherLocked(Hub& hub) {
  if (hub.dispatching) return {};
  auto [read, write] = TRY(MakeWakeupPipe(0));
  try {
    std::thread(Dispatch, read.get()).detach();
  } catch (const std::system_error& e) {
    return Fail(e.what());
  }
  (void)read.Release();
  g_hub_wake = write.Release();
  hub.dispatching = true;
  return {};
}

// The redraw wake-ups' pipe, made once; the bytes say why.
int g_redraw_read = -1;
std::atomic<int> g_redraw_write{-1};
std::atomic<int> g_redraw_waiters{0};
constexpr char kResizedByte = 'r';
constexpr char kResumedByte = 'c';

void WakeWaitingWidget(char why) {
  if (g_redraw_waiters.load() == 0 || g_redraw_write.load() < 0) return;
  const int saved = errno;
  // A full pipe already holds a wake-up; the waiter drains them all.
  [[maybe_unused]] ssize_t n = ::write(g_redraw_write.load(), &why, 1);
  errno = saved;
}

extern "C" void WakeForRedraw(int) { WakeWaitingWidget(kResizedByte); }

void SetDisposition(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

// Ctrl+Z from a shell's prompt, or a stop sent from elsewhere: the shell
// gets the terminal as it left it, and the process stops as by default.
extern "C" void StopForTheShell(int) {
  const int saved = errno;
  g_stopped.store(true);
  PutTerminalBack();
  SetDisposition(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  // Blocked while this handler runs: the stop happens once it is let in,
  // and the process goes on from here when continued.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  SetDisposition(SIGTSTP, StopForTheShell);
  errno = saved;
}

// Whether the terminal is still in the mode set: the bits the kernel
// changes by itself (output flushed by ^O, input pending) are no change.
bool SameMode(const termios& now, const termios& set) {
  constexpr tcflag_t kKernelBits = FLUSHO | PENDIN;
  return now.c_iflag == set.c_iflag && now.c_oflag == set.c_oflag && now.c_cflag == set.c_cflag &&
         (now.c_lflag & ~kKernelBits) == (set.c_lflag & ~kKernelBits) &&
         std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(set.c_cc));
}

// Continued, after our own stop or one the shell made: the mode the shell
// put in its place goes, and a waiting widget draws itself anew below
// what the shell wrote meanwhile. A continue that follows no stop (a
// supervisor's, a stray `kill -CONT`) finds the mode as it was set and
// draws nothing: the block is still where it was drawn. A stop that no
// handler sees (SIGSTOP) shows only by the mode its shell left.
extern "C" void ResumeAfterStop(int) {
  const int saved = errno;
  bool resumed = g_stopped.exchange(false);
  if (g_mode_changed.load()) {
    termios now{};
    if (resumed || ::tcgetattr(g_mode_fd, &now) != 0 || !SameMode(now, g_changed_mode)) {
      ::tcsetattr(g_mode_fd, TCSANOW, &g_changed_mode);
      resumed = true;
    }
  }
  if (resumed) WakeWaitingWidget(kResumedByte);
  errno = saved;
}

// Installed once, at the first repair registered, for each ending signal
// found at its default. A signal the hub catches at that moment gets the
// repair as what the hub puts back.
//
// The signals are also unblocked on this, the interactive, thread: a mask
// inherited from whoever started the program would otherwise keep them
// pending for good, and every thread started later inherits this one's.
void GuardEndingSignals() {
  std::lock_guard lock(g_mu);
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : kEnding) sigaddset(&ending, sig);
  sigaddset(&ending, SIGTSTP);
  sigaddset(&ending, SIGCONT);
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);

  struct sigaction repair = {};
  repair.sa_handler = RepairAndEnd;
  sigemptyset(&repair.sa_mask);
  repair.sa_flags = SA_RESETHAND | SA_RESTART;
  Hub& hub = TheHub();
  for (int sig : kEnding) {
    auto watched = std::find(std::begin(kWatched), std::end(kWatched), sig);
    if (hub.catching && watched != std::end(kWatched)) {
      struct sigaction& outside = hub.outside[watched - std::begin(kWatched)];
      if (FoundAtDefault(outside)) outside = repair;
      continue;
    }
    struct sigaction found = {};
    if (::sigaction(sig, nullptr, &found) != 0 || !FoundAtDefault(found)) continue;
    ::sigaction(sig, &repair, nullptr);
  }
  // A stop found ignored (a shell without job control) stays ignored, and
  // the continue handler then is no use either.
  struct sigaction found = {};
  if (::sigaction(SIGTSTP, nullptr, &found) != 0 || !FoundAtDefault(found)) return;
  SetDisposition(SIGTSTP, StopForTheShell);
  if (::sigaction(SIGCONT, nullptr, &found) == 0 && FoundAtDefault(found)) {
    SetDisposition(SIGCONT, ResumeAfterStop);
  }
}

// The pipe made once; SIGWINCH taken unless someone else handles it.
void SetUpRedrawWakeups() {
  std::lock_guard lock(g_mu);
  static bool tried = false;
  if (std::exchange(tried, true)) return;
  auto ends = MakeWakeupPipe(O_NONBLOCK);
  if (!ends) return;
  g_redraw_read = ends->first.Release();
  g_redraw_write.store(ends->second.Release());
  struct sigaction found = {};
  if (::sigaction(SIGWINCH, nullptr, &found) != 0 || !FoundAtDefault(found)) return;
  SetDisposition(SIGWINCH, WakeForRedraw);
}

// Longer than a live screen takes to stop its requests and end.
constexpr std::chrono::seconds kHangUpGrace{2};
std::atomic<bool> g_hung_up{false};

void AwaitHangUp(int fd) {
  pollfd p{fd, 0, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  g_hung_up.store(true);
  std::vector<Hub::Watcher> due;
  TakeWatchers(due);
  for (Hub::Watcher& watcher : due) watcher.on_signal();
  if (!due.empty()) std::this_thread::sleep_for(kHangUpGrace);
  Fatal(Error{std::string(kEndOfInput)});
}

}  // namespace

TerminalModeGuard GuardTerminalMode(int fd, const termios& saved, const termios& changed) {
  GuardEndingSignals();
  g_saved_mode = saved;
  g_changed_mode = changed;
  g_mode_fd = fd;
  g_mode_changed.store(true);
  return TerminalModeGuard(fd);
}

void detail::TerminalModeTraits::Free(int) { g_mode_changed.store(false); }

CursorGuard GuardHiddenCursor(std::string_view show) {
  GuardEndingSignals();
  g_show_cursor = show;
  g_cursor_hidden.store(true);
  return CursorGuard(1);
}

void detail::CursorTraits::Free(int) { g_cursor_hidden.store(false); }

RedrawWakeups::RedrawWakeups() {
  SetUpRedrawWakeups();
  g_redraw_waiters.fetch_add(1);
  Take();
}

RedrawWakeups::~RedrawWakeups() { g_redraw_waiters.fetch_sub(1); }

int RedrawWakeups::fd() const { return g_redraw_read; }

Redraw RedrawWakeups::Take() const {
  Redraw why = Redraw::None;
  if (g_redraw_read < 0) return why;
  char buf[64];
  for (ssize_t n; (n = ::read(g_redraw_read, buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == kResumedByte) why = Redraw::Resumed;
      if (buf[i] == kResizedByte && why == Redraw::None) why = Redraw::Resized;
    }
  }
  return why;
}

Result<SignalWatch> SignalWatch::Start(std::function<void()> on_signal) {
  Hub& hub = TheHub();
  std::lock_guard lock(g_mu);
  TRY(StartDispatcherLocked(hub));
  const std::uint64_t ticket = hub.next_ticket++;
  hub.watchers.push_back({ticket, std::move(on_signal)});
  CatchLocked(hub);
  return SignalWatch(ticket);
}

void detail::WatcherTraits::Free(std::uint64_t ticket) {
  Hub& hub = TheHub();
  std::lock_guard lock(g_mu);
  if (std::erase_if(hub.watchers, [ticket](const Hub::Watcher& w) { return w.ticket == ticket; }) != 0) {
    hub.ended_waiting = true;
  }
}

void WatchHangUp(int fd) {
  if (!::isatty(fd)) return;
  try {
    std::thread(AwaitHangUp, fd).detach();
  } catch (const std::system_error&) {
    // Without the watch a closed terminal still ends every widget.
  }
}

bool TerminalHungUp() { return g_hung_up.load(); }

namespace {

LastWords g_last_words = nullptr;
std::atomic<bool> g_ending_uncaught{false};

// std::terminate's handler. Out of memory several threads often fail at
// once: the first one says why and ends the process, the others wait here
// instead of reporting over it.
[[noreturn]] void EndUncaught() {
  const std::exception_ptr failure = std::current_exception();
  // No exception: a fault of the program's own, left to abort (and the
  // repair that SIGABRT brings).
  if (!failure) std::abort();
  if (g_ending_uncaught.exchange(true)) {
    for (;;) ::pause();
  }
  PutTerminalBack();
  std::string_view message = "uncaught exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    message = kOutOfMemory;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  g_last_words(message);
  ::_exit(1);
}

}  // namespace

void EndUncaughtFailuresWith(LastWords last_words) {
  g_last_words = last_words;
  std::set_terminate(EndUncaught);
}

void EndForGoneReader() {
  PutTerminalBack();
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

ReaderWatch::ReaderWatch(std::function<void()> gone) {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0) return;
  if (!S_ISFIFO(out.st_mode) && !S_ISSOCK(out.st_mode) && ::isatty(STDOUT_FILENO) != 1) return;
  auto ends = MakeWakeupPipe(0);
  if (!ends) return;
  const int wake = ends->first.get();
  try {
    watcher_ = std::thread([wake, gone = std::move(gone)] {
      // No events asked for: a pipe's writing end reports POLLERR, a socket
      // or a hung-up terminal POLLHUP, once nobody reads.
      pollfd watched[2] = {{STDOUT_FILENO, 0, 0}, {wake, POLLIN, 0}};
      for (;;) {
        const int n = ::poll(watched, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || watched[1].revents != 0) return;
        if (watched[0].revents == 0) continue;
        if ((watched[0].revents & (POLLERR | POLLHUP)) != 0) gone();
        return;
      }
    });
  } catch (const std::system_error&) {
    return;
  }
  wake_read_ = std::move(ends->first);
  wake_write_ = std::move(ends->second);
}

ReaderWatch::~ReaderWatch() {
  if (!watcher_.joinable()) return;
  const char end = 0;
  [[maybe_unused]] const ssize_t n = ::write(wake_write_.get(), &end, 1);
  watcher_.join();
}

}  // namespace util
