#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/await.h"
#include "api/curl_owner.h"
#include "api/descriptors.h"
#include "model/type.h"

namespace api {
namespace {

constexpr long kConnectTimeoutMs = 30'000;
constexpr long kMaxRedirects = 29;  // 30 requests in one chain at most
constexpr long kIdleConnections = 100;
constexpr long kLoops = 4;  // event-loop threads at most
constexpr long kIdleConnectionSeconds = 90;
constexpr long kKeepAliveSeconds = 30;
constexpr long kReceiveBufferBytes = 64 * 1024;
// Every event that needs the loop wakes it; this only bounds an idle wait.
constexpr int kIdleWaitMs = 60'000;
// A stream's transfer pauses while this much is waiting for its reader.
constexpr std::size_t kStreamBufferBytes = 256 * 1024;
// The largest announced body reserved up front; a bigger claim may be a
// lie, and a 32-bit process cannot take much more anyway.
constexpr curl_off_t kReservedBodyMax = 64 << 20;
// How long exit() waits for the loop to leave curl and the callbacks.
constexpr auto kStopWait = std::chrono::seconds(2);


std::string UserAgent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

bool HasNameIgnoreCase(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

/// curl's process-wide set-up, before any handle exists. Never undone:
/// the loop may still be inside curl while the process ends.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

/// What a stream's reader and the loop share.
struct StreamShared {
  std::mutex mu;
  std::condition_variable changed;
  bool open = false;      // the final answer's headers have arrived
  bool ended = false;     // the transfer is over; see failure
  bool canceled = false;  // the context was cancelled
  std::optional<util::Error> failure;
  std::string data;  // received, not yet read from `head` on
  std::size_t head = 0;
  bool paused = false;       // the transfer waits for the reader
  bool resume_asked = false;  // the reader has asked the loop to go on
  Context ctx;  // the request's, read by the reader without the loop's help
};

/// One request in the care of the loop.
struct Transfer {
  std::uint64_t id = 0;
  Request request;
  HeaderList headers;
  EasyHandle easy;
  char error[CURL_ERROR_SIZE] = {};
  std::uint64_t ticket = 0;
  bool admitted = false;      // in the multi handle, holding its slots
  bool location = false;      // the current answer carries Location
  bool headers_done = false;  // the final answer's headers have arrived
  long status = 0;
  std::string body;                       // whole answers
  AnswerHandler done;                     // whole answers
  std::shared_ptr<StreamShared> stream;   // streams

  std::string Cause(CURLcode code) const {
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
  }
};

/// The event loop: one thread, one curl multi handle, and the queues by
/// which other threads hand it work. Lives as long as the process.
class Loop {
 public:
  Loop(long slots, long idle) : slots_(slots), idle_(idle) {
    user_agent_ = UserAgent();
    // curl counts busy connections against this too: with more transfers
    // running than this, a finished one's connection is closed at once.
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, idle_);
    std::thread thread([this] { Run(); });
    thread_id_ = thread.get_id();
    thread.detach();
  }

  // Transfers handed over and not yet finished.
  long Outstanding() const { return outstanding_.load(std::memory_order_relaxed); }

  void Submit(std::unique_ptr<Transfer> transfer) {
    outstanding_.fetch_add(1, std::memory_order_relaxed);
    Hand([&] { incoming_.push_back(std::move(transfer)); });
  }
  void Cancel(std::uint64_t id) {
    Hand([&] { cancels_.push_back(id); });
  }
  void Close(std::uint64_t id) {
    Hand([&] { closes_.push_back(id); });
  }
  void Resume(std::uint64_t id) {
    Hand([&] { resumes_.push_back(id); });
  }
  void Call(std::function<void()> fn) {
    Hand([&] { calls_.push_back(std::move(fn)); });
  }

  void StopAtExit() {
    if (std::this_thread::get_id() == thread_id_) return;
    std::unique_lock lock(mu_);
    stopping_ = true;
    curl_multi_wakeup(multi_.get());
    stopped_cv_.wait_for(lock, kStopWait, [this] { return stopped_; });
  }

 private:
  // Queues work under the lock and wakes the loop when the queues were
  // empty; otherwise a wake-up is already on its way.
  template <class Push>
  void Hand(Push push) {
    bool was_idle;
    {
      std::lock_guard lock(mu_);
      was_idle = incoming_.empty() && cancels_.empty() && closes_.empty() && resumes_.empty() &&
                 calls_.empty();
      push();
    }
    if (was_idle) curl_multi_wakeup(multi_.get());
  }

  void Run() {
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancels, closes, resumes;
    std::vector<std::function<void()>> calls;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) {
          stopped_ = true;
          stopped_cv_.notify_all();
          return;
        }
        incoming.swap(incoming_);
        cancels.swap(cancels_);
        closes.swap(closes_);
        resumes.swap(resumes_);
        calls.swap(calls_);
      }
      for (auto& transfer : incoming) Start(std::move(transfer));
      for (std::uint64_t id : cancels) Abort(id);
      for (std::uint64_t id : closes) Detach(id);
      for (std::uint64_t id : resumes) Unpause(id);
      for (auto& fn : calls) fn();
      Admit();
      incoming.clear();
      cancels.clear();
      closes.clear();
      resumes.clear();
      calls.clear();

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
      Admit();  // a new transfer makes curl's timeout zero, so the poll returns at once
      curl_multi_poll(multi_.get(), nullptr, 0, kIdleWaitMs, nullptr);
    }
  }

  void Start(std::unique_ptr<Transfer> transfer) {
    Transfer& t = *transfer;
    if (t.request.Ctx && t.request.Ctx->Canceled()) {
      outstanding_.fetch_sub(1, std::memory_order_relaxed);
      Complete(std::move(transfer), TransportError(t.request, kCanceled));
      return;
    }
    if (!t.easy || !Configure(t)) {
      outstanding_.fetch_sub(1, std::memory_order_relaxed);
      Complete(std::move(transfer), TransportError(t.request, "out of memory"));
      return;
    }
    std::uint64_t id = t.id;
    transfers_.emplace(id, std::move(transfer));
    waiting_.push_back(id);
    if (t.request.Ctx) t.ticket = t.request.Ctx->Subscribe([this, id] { Cancel(id); });
  }

  // Hands waiting transfers to curl, oldest first, while their descriptors
  // fit the budget. Beyond it they wait here instead of failing to open a
  // socket; one always runs, however small the budget.
  void Admit() {
    while (!waiting_.empty()) {
      auto it = transfers_.find(waiting_.front());
      if (it == transfers_.end()) {  // cancelled while it waited
        waiting_.pop_front();
        continue;
      }
      Transfer& t = *it->second;
      if (used_ > 0 && used_ + t.request.Descriptors > slots_) return;
      waiting_.pop_front();
      // With this many running, curl closes every connection as it comes
      // free (its cache counts busy ones too), so none can be reused and
      // the search through the busy ones, each new transfer, is wasted.
      if (running_ >= idle_) curl_easy_setopt(t.easy.get(), CURLOPT_FRESH_CONNECT, 1L);
      if (curl_multi_add_handle(multi_.get(), t.easy.get()) != CURLM_OK) {
        std::unique_ptr<Transfer> refused = Detach(t.id);
        Complete(std::move(refused), TransportError(t.request, "too many transfers"));
        continue;
      }
      t.admitted = true;
      used_ += t.request.Descriptors;
      ++running_;
    }
  }

  bool Configure(Transfer& t) {
    CURL* easy = t.easy.get();
    const Request& r = t.request;
    if (!t.headers.Append("Authorization: " + r.Authorization) || !t.headers.Append("Expect:")) {
      return false;
    }
    if (r.Body && !t.headers.Append("Content-Type: application/json")) return false;

    curl_easy_setopt(easy, CURLOPT_URL, r.Url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    // Lets a stream that stays quiet for hours notice a peer that vanished;
    // a live connection is never cut.
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // A custom Authorization header is dropped when a redirect leaves the
    // host (CURLOPT_UNRESTRICTED_AUTH stays off).
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty proxy also stops curl from reading the environment itself.
    curl_easy_setopt(easy, CURLOPT_PROXY, r.Proxy.c_str());
    if (!r.NoProxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, r.NoProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Loop::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Loop::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (r.Method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.Method.c_str());
    if (r.Body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.Body->data());
    }
    return true;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (t.headers_done) return length;  // trailers
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      // A new answer of the chain begins; what came before was interim.
      t.location = false;
      t.body.clear();
    } else if (HasNameIgnoreCase(line, "location")) {
      t.location = true;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &code);
      bool interim = (code >= 100 && code < 200) || (code >= 300 && code < 400 && t.location);
      if (!interim) {
        t.headers_done = true;
        t.status = code;
        if (!t.stream) ReserveBody(t);
        if (t.stream) {
          std::lock_guard lock(t.stream->mu);
          t.stream->open = true;
          t.stream->changed.notify_all();
        }
      }
    }
    return length;
  }

  // Room for the whole body as announced, and its padding, at once: a large
  // listing then arrives without being copied as the string grows. A length
  // past what any listing needs is left to grow as the body comes.
  static void ReserveBody(Transfer& t) {
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && length <= kReservedBodyMax) {
      t.body.reserve(static_cast<std::size_t>(length) + kBodyPadding);
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (!t.stream) {
      t.body.append(data, length);
      return length;
    }
    StreamShared& s = *t.stream;
    std::lock_guard lock(s.mu);
    std::size_t waiting = s.data.size() - s.head;
    if (waiting > 0 && waiting + length > kStreamBufferBytes) {
      s.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again on resume
    }
    if (s.head > 0 && s.head * 2 >= s.data.size()) {
      s.data.erase(0, s.head);
      s.head = 0;
    }
    s.data.append(data, length);
    s.open = true;
    s.changed.notify_all();
    return length;
  }

  std::unique_ptr<Transfer> Detach(std::uint64_t id) {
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

  void Finish(std::uint64_t id, CURLcode code) {
    std::unique_ptr<Transfer> transfer = Detach(id);
    if (!transfer) return;
    Transfer& t = *transfer;
    if (!t.headers_done) curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &t.status);
    if (code == CURLE_OK) {
      Complete(std::move(transfer), std::nullopt);
    } else if (t.headers_done) {
      Complete(std::move(transfer), std::nullopt, TransportError(t.request, t.Cause(code)));
    } else {
      Complete(std::move(transfer), TransportError(t.request, t.Cause(code)));
    }
  }

  void Abort(std::uint64_t id) {
    std::unique_ptr<Transfer> transfer = Detach(id);
    if (!transfer) return;
    Transfer& t = *transfer;
    if (t.stream) {
      std::lock_guard lock(t.stream->mu);
      t.stream->canceled = true;
    }
    Complete(std::move(transfer), TransportError(t.request, kCanceled));
  }

  void Unpause(std::uint64_t id) {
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

  // Hands the outcome to whoever waits for it. `failure` is set when no
  // answer arrived; `broken` when the body broke off after the headers.
  static void Complete(std::unique_ptr<Transfer> transfer, std::optional<util::Error> failure,
                       std::optional<util::Error> broken = std::nullopt) {
    Transfer& t = *transfer;
    if (t.stream) {
      StreamShared& s = *t.stream;
      std::lock_guard lock(s.mu);
      s.ended = true;
      s.failure = failure ? std::move(failure) : std::move(broken);
      s.changed.notify_all();
      return;
    }
    if (failure) {
      t.done(std::unexpected(std::move(*failure)));
      return;
    }
    // Writing the padding and cutting it off again leaves it in the
    // capacity, zeroed.
    const std::size_t size = t.body.size();
    t.body.append(kBodyPadding, '\0');
    t.body.resize(size);
    t.done(Answer{t.status, std::move(t.body), std::move(broken)});
  }

  std::string user_agent_;
  std::atomic<long> outstanding_{0};
  MultiHandle multi_;
  std::thread::id thread_id_;

  std::mutex mu_;  // guards the queues and the stop flags
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::uint64_t> cancels_, closes_, resumes_;
  std::vector<std::function<void()>> calls_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::condition_variable stopped_cv_;

  // The loop thread's own: every transfer not yet finished, and those
  // waiting for slots, in order.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::deque<std::uint64_t> waiting_;
  long slots_ = 1;    // descriptors running transfers may hold
  long used_ = 0;     // of those, held now
  long running_ = 0;  // transfers in the multi handle
  long idle_ = 1;     // idle connections curl may keep
};

/// The event loops, each with its own transfers: opening a connection
/// takes curl's one thread about a hundred microseconds, so a latency test's
/// thousand connections go out through several loops side by side. Lives
/// as long as the process.
class Layer {
 public:
  static Layer& Instance() {
    static Layer* layer = new Layer();  // never destroyed: exit() must not wait for it
    return *layer;
  }

  std::uint64_t NextId() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  // The loop with the fewest transfers, the first of equals: one request
  // after another goes through the first loop and reuses its connection.
  Loop& Next() {
    Loop* least = loops_.front().get();
    for (auto& loop : loops_) {
      if (loop->Outstanding() < least->Outstanding()) least = loop.get();
    }
    return *least;
  }
  Loop& First() { return *loops_.front(); }

 private:
  Layer() {
    // Idle connections hold descriptors too: the budget is split between
    // curl's cache of them and the running transfers, and between the
    // loops, so that all of them together stay within it.
    long budget = RaiseDescriptorLimit();
    long idle = std::clamp(budget / 4, 1L, kIdleConnections);
    long slots = std::max(budget - idle, 1L);
    long count = std::clamp(static_cast<long>(std::thread::hardware_concurrency()), 1L, kLoops);
    count = std::min(count, slots);
    for (long i = 0; i < count; ++i) {
      loops_.push_back(std::make_unique<Loop>(std::max(slots / count, 1L), std::max(idle / count, 1L)));
    }
    // Registered after curl's set-up, in which the TLS library registers
    // its own exit handler, and after the decoders' set-up, so that this
    // one runs before either is torn down: the loops decode answers in
    // their callbacks until it stops them.
    model::PrepareDecoding();
    std::atexit([] {
      for (auto& loop : Instance().loops_) loop->StopAtExit();
    });
  }

  CurlGlobal curl_global_;  // first: the multi handles need it
  std::atomic<std::uint64_t> next_id_{1};
  std::vector<std::unique_ptr<Loop>> loops_;
};

/// An open answer body, fed by the loop.
class BodyStream : public Stream {
 public:
  BodyStream(Loop& loop, std::uint64_t id, std::shared_ptr<StreamShared> shared)
      : loop_(loop), id_(id), shared_(std::move(shared)) {}
  ~BodyStream() override { loop_.Close(id_); }

  util::Result<std::size_t> Read(char* buf, std::size_t size) override {
    StreamShared& s = *shared_;
    std::unique_lock lock(s.mu);
    s.changed.wait(lock, [&] { return s.head < s.data.size() || s.ended || Canceled(); });
    if (Canceled()) return util::Fail(std::string(kCanceled));
    std::size_t waiting = s.data.size() - s.head;
    if (waiting == 0) {
      if (s.failure) return std::unexpected(*s.failure);
      return 0;
    }
    std::size_t n = std::min(size, waiting);
    std::memcpy(buf, s.data.data() + s.head, n);
    s.head += n;
    if (s.head == s.data.size()) {
      s.data.clear();
      s.head = 0;
    }
    bool resume = s.paused && !s.resume_asked && waiting - n < kStreamBufferBytes / 2;
    if (resume) s.resume_asked = true;
    lock.unlock();
    if (resume) loop_.Resume(id_);
    return n;
  }

 private:
  bool Canceled() const { return shared_->canceled || shared_->ctx.Canceled(); }

  Loop& loop_;
  std::uint64_t id_;
  std::shared_ptr<StreamShared> shared_;
};

std::unique_ptr<Transfer> NewTransfer(Request request) {
  auto transfer = std::make_unique<Transfer>();
  transfer->id = Layer::Instance().NextId();
  transfer->request = std::move(request);
  return transfer;
}

}  // namespace

void Send(Request request, AnswerHandler done) {
  std::unique_ptr<Transfer> transfer = NewTransfer(std::move(request));
  transfer->done = std::move(done);
  Layer::Instance().Next().Submit(std::move(transfer));
}

void RunOnLayer(std::function<void()> fn) { Layer::Instance().First().Call(std::move(fn)); }

util::Result<Answer> Fetch(Request request) {
  return Await<util::Result<Answer>>([&](AnswerHandler done) { Send(std::move(request), std::move(done)); });
}

util::Result<std::unique_ptr<Stream>> OpenStream(Request request) {
  auto shared = std::make_shared<StreamShared>();
  std::unique_ptr<Transfer> transfer = NewTransfer(std::move(request));
  if (transfer->request.Ctx) shared->ctx = *transfer->request.Ctx;
  transfer->stream = shared;
  std::uint64_t id = transfer->id;
  Loop& loop = Layer::Instance().Next();
  loop.Submit(std::move(transfer));

  std::unique_lock lock(shared->mu);
  shared->changed.wait(lock, [&] { return shared->open || shared->ended; });
  if (!shared->open) return std::unexpected(*shared->failure);
  lock.unlock();
  return std::make_unique<BodyStream>(loop, id, std::move(shared));
}

}  // namespace api
