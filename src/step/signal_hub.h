#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "util/error.h"

namespace step {

/// The process's one receiver of the interrupt and terminate signals
/// (SIGINT, SIGTERM), shared by every screen that lets Ctrl+C end it.
///
/// A screen registers a watcher: a callback run once, on the hub's own
/// dispatcher thread, at the next of these signals. The signal is handed to
/// every watcher registered at that moment; all of them are removed before
/// the first one runs. While at least one watcher is registered the two
/// signals do not end the process; once the last is removed, the
/// dispositions found before the first registration are back in force (for
/// SIGTERM that may be the terminal widgets' handler, which restores the
/// terminal and then dies).
///
/// A watcher costs a list entry, no thread and no descriptor: the signal
/// handler only writes the signal number into a pipe, which one dispatcher
/// thread, started with the first registration, reads.
class SignalHub {
 public:
  using Ticket = std::uint64_t;

  /// The process-wide hub. It is never destroyed, so watchers still
  /// registered when the process ends cannot outlive it.
  static SignalHub& Get();

  /// Registers `on_signal` for the next SIGINT or SIGTERM. The callback
  /// runs on the dispatcher thread and must not call back into the hub.
  /// Fails only when the pipe or the dispatcher thread cannot be made.
  [[nodiscard]] util::Result<Ticket> Watch(std::function<void()> on_signal);

  /// Removes a watcher that has not run yet; a no-op for one that has.
  void Unwatch(Ticket ticket);

  /// For a watcher whose screen has ended and whose callback has nothing
  /// left to do: drops the callback but keeps its registration's effect,
  /// the signals caught until the next one arrives. All such watchers share
  /// one standing registration, so screens that end without a signal leave
  /// nothing behind that grows. A no-op for a watcher that has run.
  void Retire(Ticket ticket);

  /// How many watchers wait for a signal.
  std::size_t Waiting() const;

  SignalHub(const SignalHub&) = delete;
  SignalHub& operator=(const SignalHub&) = delete;

 private:
  SignalHub();
  struct State;
  State* state_;
};

}  // namespace step
