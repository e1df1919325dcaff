#include "api/loop.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

#include "api/ca_certificates.h"
#include "api/descriptors.h"
#include "api/limits.h"
#include "model/type.h"

namespace api {
namespace {

constexpr long kIdleConnections = 100;
// Event-loop threads at most. Opening a connection is mostly the kernel's
// work, the peer's side of the handshake included on loopback: a thousand
// probes reached the wire in about 30 ms over four loops; eight, on a
// machine with the processors for them, took a third less in the same run.
constexpr long kLoops = 8;
// Transfers in flight at once per loop, from which the layer runs another.
constexpr long kOpeningsPerLoop = kMaxInFlight / kLoops;
// Every event that needs the loop wakes it; this only bounds an idle wait.
constexpr int kIdleWaitMs = 60'000;
// A loop's stack: curl, the TLS library and the decoders run shallow on
// it. The default, RLIMIT_STACK's 8 MiB, would reserve eight times as much
// address space for each loop as all of them use together.
constexpr std::size_t kLoopStack = std::size_t{512} << 10;
// How long exit() waits for the loop to leave curl and the callbacks.
constexpr auto kStopWait = std::chrono::seconds(2);

}  // namespace

Loop::Loop(long slots, long idle, long running)
    : slots_(slots), idle_(idle), max_running_(running) {
  user_agent_ = UserAgent();
  // curl counts busy connections against this too: with more transfers
  // running than this, a finished one's connection is closed at once.
  curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, idle_);
}

void Loop::StartThread() {
  std::call_once(thread_started_, [this] { Spawn(); });
}

void Loop::Spawn() {
  pthread_attr_t attr;
  int failed = pthread_attr_init(&attr);
  if (failed == 0) {
    failed = pthread_attr_setstacksize(&attr, kLoopStack);
    if (failed == 0) failed = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (failed == 0) {
      failed = pthread_create(
          &thread_, &attr, [](void* loop) -> void* {
            static_cast<Loop*>(loop)->Run();
            return nullptr;
          },
          this);
    }
    pthread_attr_destroy(&attr);
  }
  // As std::thread fails: a loop without its thread is no loop.
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "an HTTP loop's thread");
  has_thread_.store(true, std::memory_order_release);
}

void Loop::Submit(std::unique_ptr<Transfer> transfer) {
  outstanding_.fetch_add(1, std::memory_order_relaxed);
  Hand([this, transfer = std::move(transfer)]() mutable { Start(std::move(transfer)); });
}

void Loop::Cancel(std::uint64_t id) {
  Hand([this, id] { Abort(id); });
}

void Loop::Close(std::uint64_t id) {
  Hand([this, id] { Detach(id); });
}

void Loop::Resume(std::uint64_t id) {
  Hand([this, id] { Unpause(id); });
}

void Loop::Call(std::function<void()> fn) { Hand(std::move(fn)); }

void Loop::StopAtExit() {
  if (!has_thread_.load(std::memory_order_acquire)) return;
  if (pthread_equal(pthread_self(), thread_) != 0) return;
  std::unique_lock lock(mu_);
  stopping_ = true;
  curl_multi_wakeup(multi_.get());
  stopped_cv_.wait_for(lock, kStopWait, [this] { return stopped_; });
}

// Queues work under the lock and wakes the loop when the queue was
// empty; otherwise a wake-up is already on its way. The loop's thread
// starts with the first work: one request after another needs the first
// loop only, and the others are for a burst such as a latency test.
void Loop::Hand(Op op) {
  StartThread();
  bool was_idle;
  {
    std::lock_guard lock(mu_);
    was_idle = ops_.empty();
    ops_.push_back(std::move(op));
  }
  if (was_idle) curl_multi_wakeup(multi_.get());
}

void Loop::Run() {
  std::vector<Op> ops;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) {
        stopped_ = true;
        stopped_cv_.notify_all();
        return;
      }
      ops.swap(ops_);
    }
    for (Op& op : ops) op();
    Admit();
    ops.clear();

    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* user = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &user);
      CURLcode code = msg->data.result;
      Finish(static_cast<Transfer*>(user)->id, code);
    }
    EndLateHandshakes();
    Admit();  // a new transfer makes curl's timeout zero, so the poll returns at once
    curl_multi_poll(multi_.get(), nullptr, 0, handshakes_.WaitMs(kIdleWaitMs), nullptr);
  }
}

void Loop::Start(std::unique_ptr<Transfer> transfer) {
  Transfer& t = *transfer;
  if (t.request.Ctx && t.request.Ctx->Canceled()) {
    outstanding_.fetch_sub(1, std::memory_order_relaxed);
    EndWithoutAnswer(std::move(transfer), TransportError(t.request, kCanceled, util::ErrorKind::Canceled));
    return;
  }
  std::uint64_t id = t.id;
  transfers_.emplace(id, std::move(transfer));
  waiting_.push_back(id);
  if (t.request.Ctx) t.ticket = t.request.Ctx->Subscribe([this, id] { Cancel(id); });
}

// Hands waiting transfers to curl, oldest first, while their descriptors
// fit the budget and the loop's share of kMaxInFlight is not taken. Beyond
// either they wait here instead of failing to open a socket; one always
// runs, however small the budget.
void Loop::Admit() {
  while (!waiting_.empty()) {
    auto it = transfers_.find(waiting_.front());
    if (it == transfers_.end()) {  // cancelled while it waited
      waiting_.pop_front();
      continue;
    }
    Transfer& t = *it->second;
    if (used_ > 0 && used_ + t.request.Descriptors > slots_) return;
    if (running_ >= max_running_) return;
    waiting_.pop_front();
    if (const auto& ca = SystemCaCertificates(); !ca && IsHttps(t.request.Url)) {
      std::unique_ptr<Transfer> refused = Detach(t.id);
      EndWithoutAnswer(std::move(refused), TransportError(t.request, ca.error().message));
      continue;
    }
    // A curl handle and its settings only for a transfer about to run: a
    // large latency test's waiting probes then hold little memory.
    t.easy = MakeEasyHandle();
    if (!t.easy || !Configure(t, user_agent_)) {
      std::unique_ptr<Transfer> refused = Detach(t.id);
      EndWithoutAnswer(std::move(refused), TransportError(t.request, "out of memory"));
      continue;
    }
    // With this many running, curl closes every connection as it comes
    // free (its cache counts busy ones too), so none can be reused and
    // the search through the busy ones, each new transfer, is wasted.
    if (running_ >= idle_) curl_easy_setopt(t.easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    if (curl_multi_add_handle(multi_.get(), t.easy.get()) != CURLM_OK) {
      std::unique_ptr<Transfer> refused = Detach(t.id);
      EndWithoutAnswer(std::move(refused), TransportError(t.request, "too many transfers"));
      continue;
    }
    t.admitted = true;
    t.watch = &handshakes_;
    handshakes_.Add(t.id, t.opening);
    used_ += t.request.Descriptors;
    ++running_;
  }
}

std::unique_ptr<Transfer> Loop::Detach(std::uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return nullptr;
  std::unique_ptr<Transfer> transfer = std::move(it->second);
  transfers_.erase(it);
  outstanding_.fetch_sub(1, std::memory_order_relaxed);
  if (transfer->admitted) {
    curl_multi_remove_handle(multi_.get(), transfer->easy.get());
    used_ -= transfer->request.Descriptors;
    --running_;
  }
  if (transfer->request.Ctx) transfer->request.Ctx->Unsubscribe(transfer->ticket);
  return transfer;
}

void Loop::Finish(std::uint64_t id, CURLcode code) {
  std::unique_ptr<Transfer> transfer = Detach(id);
  if (!transfer) return;
  Transfer& t = *transfer;
  if (!t.headers_done) curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &t.status);
  if (t.too_large) {
    // No part of an answer too large to hold is handed on.
    EndWithoutAnswer(std::move(transfer), TransportError(t.request, TooLargeCause()));
  } else if (t.OutOfTime(code)) {
    // Nor of one that did not arrive whole in time.
    EndWithoutAnswer(std::move(transfer), TransportError(t.request, OutOfTimeCause(*t.request.MaxTime)));
  } else if (code == CURLE_OK) {
    EndWithAnswer(std::move(transfer), std::nullopt);
  } else if (t.headers_done) {
    EndWithAnswer(std::move(transfer), TransportError(t.request, t.Cause(code), util::ErrorKind::BrokeOff));
  } else {
    EndWithoutAnswer(std::move(transfer), TransportError(t.request, t.Cause(code)));
  }
}

void Loop::Abort(std::uint64_t id) {
  std::unique_ptr<Transfer> transfer = Detach(id);
  if (!transfer) return;
  Transfer& t = *transfer;
  if (t.stream) {
    std::lock_guard lock(t.stream->mu);
    t.stream->canceled = true;
  }
  EndWithoutAnswer(std::move(transfer), TransportError(t.request, kCanceled, util::ErrorKind::Canceled));
}

void Loop::Unpause(std::uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end() || !it->second->admitted) return;
  Transfer& t = *it->second;
  {
    std::lock_guard lock(t.stream->mu);
    t.stream->paused = false;
    t.stream->resume_asked = false;
  }
  // May call OnBody at once, which takes the stream's lock itself.
  curl_easy_pause(t.easy.get(), CURLPAUSE_CONT);
}

// Ends the transfers whose connection or handshake has run past its limit.
void Loop::EndLateHandshakes() {
  auto find = [this](std::uint64_t id) -> Opening* {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : &it->second->opening;
  };
  for (const HandshakeWatch::Late& late : handshakes_.TakeLate(find)) {
    std::unique_ptr<Transfer> transfer = Detach(late.id);
    if (!transfer) continue;
    const Request& request = transfer->request;
    util::Error error = TransportError(request, late.cause);
    EndWithoutAnswer(std::move(transfer), std::move(error));
  }
}

Layer& Layer::Instance() { return Instance(static_cast<std::size_t>(kMaxInFlight)); }

Layer& Layer::Instance(std::size_t in_flight) {
  static Layer* layer = new Layer(in_flight);  // never destroyed: exit() must not wait for it
  return *layer;
}

Loop& Layer::Next() {
  Loop* least = loops_.front().get();
  for (auto& loop : loops_) {
    if (loop->Outstanding() < least->Outstanding()) least = loop.get();
  }
  return *least;
}

Layer::Layer(std::size_t in_flight) {
  // Idle connections hold descriptors too: the budget is split between
  // curl's cache of them and the running transfers, and between the
  // loops, so that all of them together stay within it.
  long budget = RaiseDescriptorLimit();
  long idle = std::clamp(budget / 4, 1L, kIdleConnections);
  long slots = std::max(budget - idle, 1L);
  long count = std::clamp(static_cast<long>(std::thread::hardware_concurrency()), 1L, kLoops);
  // Openings a loop takes in its stride; a full latency test's needs them all.
  const long wanted = (static_cast<long>(in_flight) + kOpeningsPerLoop - 1) / kOpeningsPerLoop;
  count = std::clamp(wanted, 1L, count);
  count = std::min(count, slots);
  PrepareDescriptorTable(budget, slots, kMaxInFlight, idle);
  for (long i = 0; i < count; ++i) {
    // The loops' shares of kMaxInFlight add up to all of it: three loops
    // of 333 would leave a thousand-member test's last probe for a second
    // round.
    const long running = kMaxInFlight / count + (i < kMaxInFlight % count ? 1 : 0);
    loops_.push_back(std::make_unique<Loop>(std::max(slots / count, 1L), std::max(idle / count, 1L),
                                            std::max(running, 1L)));
  }
  // The first loop's thread starts now, while the program reads its
  // settings; the others when a burst of transfers reaches them.
  loops_.front()->StartThread();
  // Registered after curl's set-up, in which the TLS library registers
  // its own exit handler, and after the decoders' set-up, so that this
  // one runs before either is torn down: the loops decode answers in
  // their callbacks until it stops them.
  model::PrepareDecoding();
  std::atexit([] {
    for (auto& loop : Instance().loops_) loop->StopAtExit();
  });
}

}  // namespace api
