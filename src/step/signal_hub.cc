#include "step/signal_hub.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace step {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The write end of the wake-up pipe, read by the signal handler. Set once,
// before the handler is first installed, and never closed.
int wake_fd = -1;

extern "C" void onSignal(int signo) {
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signo);
  // Non-blocking: with the pipe full, the dispatcher already has a signal
  // to deliver, and this one would reach the same (now empty) list.
  [[maybe_unused]] ssize_t n = ::write(wake_fd, &number, 1);
  errno = saved;
}

/// Both ends of a pipe, closed unless released.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  [[nodiscard]] util::Status Open() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) return util::Fail(std::strerror(errno));
    int flags = ::fcntl(fds_[1], F_GETFL);
    if (flags < 0 || ::fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK) != 0) {
      return util::Fail(std::strerror(errno));
    }
    return {};
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void Release() { fds_[0] = fds_[1] = -1; }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace

struct SignalHub::State {
  mutable std::mutex mu;
  std::vector<std::pair<Ticket, std::function<void()>>> watchers;
  Ticket next_ticket = 1;
  Ticket standing = 0;  // the shared registration of retired watchers
  bool dispatcher_running = false;
  int read_fd = -1;
  bool installed = false;
  struct sigaction previous[std::size(kSignals)] = {};

  // Starts the pipe and the dispatcher thread, once.
  util::Status StartLocked() {
    if (dispatcher_running) return {};
    Pipe pipe;
    if (auto opened = pipe.Open(); !opened) return opened;
    try {
      std::thread(&State::Dispatch, this, pipe.read_end()).detach();
    } catch (const std::system_error& e) {
      return util::Fail(e.what());
    }
    read_fd = pipe.read_end();
    wake_fd = pipe.write_end();
    pipe.Release();
    dispatcher_running = true;
    return {};
  }

  void InstallLocked() {
    if (installed) return;
    struct sigaction ours = {};
    ours.sa_handler = onSignal;
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &ours, &previous[i]);
    }
    installed = true;
  }

  void RestoreLocked() {
    if (!installed) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &previous[i], nullptr);
    }
    installed = false;
  }

  void Dispatch(int fd) {
    for (;;) {
      unsigned char number = 0;
      ssize_t n = ::read(fd, &number, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      Deliver(number);
    }
  }

  // Hands one signal to every waiting watcher. A signal that finds the list
  // empty came in right behind another one, after the watchers had been
  // used up but before the dispositions were restored: it is raised again,
  // to have the effect it has with nobody waiting (ending the process,
  // the terminal put right first), rather than being lost.
  void Deliver(int signo) {
    std::vector<std::pair<Ticket, std::function<void()>>> due;
    {
      std::lock_guard lock(mu);
      due.swap(watchers);
      standing = 0;
      RestoreLocked();
    }
    if (due.empty()) {
      ::kill(::getpid(), signo);
      return;
    }
    for (auto& [ticket, on_signal] : due) on_signal();
  }
};

SignalHub& SignalHub::Get() {
  static SignalHub* hub = new SignalHub;
  return *hub;
}

SignalHub::SignalHub() : state_(new State) {}

util::Result<SignalHub::Ticket> SignalHub::Watch(std::function<void()> on_signal) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  if (auto started = s.StartLocked(); !started) return std::unexpected(started.error());
  Ticket ticket = s.next_ticket++;
  s.watchers.emplace_back(ticket, std::move(on_signal));
  s.InstallLocked();
  return ticket;
}

void SignalHub::Unwatch(Ticket ticket) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  std::erase_if(s.watchers, [ticket](const auto& w) { return w.first == ticket; });
  if (s.watchers.empty()) s.RestoreLocked();
}

void SignalHub::Retire(Ticket ticket) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  auto it = std::find_if(s.watchers.begin(), s.watchers.end(),
                         [ticket](const auto& w) { return w.first == ticket; });
  if (it == s.watchers.end()) return;
  s.watchers.erase(it);
  if (s.standing == 0) {
    s.standing = s.next_ticket++;
    s.watchers.emplace_back(s.standing, [] {});
  }
}

std::size_t SignalHub::Waiting() const {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  return s.watchers.size();
}

}  // namespace step
