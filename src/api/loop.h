#pragma once

// The event loops that drive every transfer: the queue by which other
// threads hand them work, the admission of transfers within the descriptor
// budget, and the loop threads themselves.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <pthread.h>
#include <unordered_map>
#include <vector>

#include "api/curl_owner.h"
#include "api/handshake_watch.h"
#include "api/transfer.h"

namespace api {

/// An event loop: one thread, one curl multi handle, and the queue by
/// which other threads hand it work. Lives as long as the process; its
/// thread starts with the first work handed to it.
class Loop {
 public:
  /// `slots`: descriptors its transfers may hold; `idle`: idle connections
  /// it may keep; `running`: transfers it runs at once.
  Loop(long slots, long idle, long running);

  // Transfers handed over and not yet finished.
  long Outstanding() const { return outstanding_.load(std::memory_order_relaxed); }

  void Submit(std::unique_ptr<Transfer> transfer);
  void Cancel(std::uint64_t id);
  void Close(std::uint64_t id);
  void Resume(std::uint64_t id);
  void Call(std::function<void()> fn);

  /// Starts the loop's thread unless it runs already.
  void StartThread();

  /// Stops the loop thread, waiting a little for it to leave curl and the
  /// callbacks; called at exit.
  void StopAtExit();

 private:
  // Work for the loop thread, run in the order it was handed over.
  using Op = std::move_only_function<void()>;

  void Spawn();
  void Hand(Op op);
  void Run();
  void Start(std::unique_ptr<Transfer> transfer);
  void Admit();
  std::unique_ptr<Transfer> Detach(std::uint64_t id);
  void Finish(std::uint64_t id, CURLcode code);
  void Abort(std::uint64_t id);
  void Unpause(std::uint64_t id);
  void EndLateHandshakes();

  std::string user_agent_;
  std::atomic<long> outstanding_{0};
  MultiHandle multi_{curl_multi_init()};
  pthread_t thread_{};
  std::once_flag thread_started_;
  std::atomic<bool> has_thread_{false};

  std::mutex mu_;  // guards the queue and the stop flags
  std::vector<Op> ops_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::condition_variable stopped_cv_;

  // The loop thread's own: every transfer not yet finished, and those
  // waiting for slots, in order.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::deque<std::uint64_t> waiting_;
  HandshakeWatch handshakes_;
  long slots_ = 1;    // descriptors running transfers may hold
  long used_ = 0;     // of those, held now
  long running_ = 0;  // transfers in the multi handle
  long idle_ = 1;     // idle connections curl may keep
  long max_running_ = 1;  // its share of kMaxInFlight
};

/// curl's process-wide set-up, before any handle exists. Never undone:
/// the loop may still be inside curl while the process ends.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

/// The event loops, each with its own transfers: opening a connection
/// takes curl's one thread about a hundred microseconds, so a latency test's
/// thousand connections go out through several loops side by side. Lives
/// as long as the process.
class Layer {
 public:
  /// The layer, made at the first call with loops enough for `in_flight`
  /// transfers at once (kMaxInFlight when not given); later calls'
  /// `in_flight` changes nothing.
  static Layer& Instance();
  static Layer& Instance(std::size_t in_flight);

  std::uint64_t NextId() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  // The loop with the fewest transfers, the first of equals: one request
  // after another goes through the first loop and reuses its connection.
  Loop& Next();
  Loop& First() { return *loops_.front(); }

 private:
  explicit Layer(std::size_t in_flight);

  CurlGlobal curl_global_;  // first: the multi handles need it
  std::atomic<std::uint64_t> next_id_{1};
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace api
