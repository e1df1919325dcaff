/*
 * Wraps each request in a transfer, hands it to one of the layer's loops, and brings the outcome
 * back through a callback, a blocking wait or a stream. Submitting moves the transfer away, so a
 * stream's reader keeps only its id and the state it shares with the loop. The reader waits on
 * that state's condition variable, takes bytes out under its mutex, and asks the loop to go on
 * once a paused transfer's buffer has drained enough.
 */
#include "api/http.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "api/await.h"
#include "api/loop.h"
#include "api/transfer.h"

namespace api {
namespace {

/// An open answer body, fed by the loop.
class BodyStream : public Stream {
 public:
  BodyStream(Loop& loop, std::uint64_t id, std::shared_ptr<StreamShared> shared, std::string shown_url)
      : loop_(loop), id_(id), shared_(std::move(shared)), shown_url_(std::move(shown_url)) {}
  ~BodyStream() override { loop_.Close(id_); }

  util::Result<std::size_t> Read(char* buf, std::size_t size) override {
    StreamShared& s = *shared_;
    std::unique_lock lock(s.mu);
    s.changed.wait(lock, [&] { return s.head < s.data.size() || s.ended || Canceled(); });
    // Cancellation wins over bytes still waiting; a failure, below, is reported only after they
    // are read.
    if (Canceled()) return util::Fail(util::ErrorKind::Canceled, std::string(kCanceled));
    std::size_t waiting = s.data.size() - s.head;
    if (waiting == 0) {
      if (s.failure) return std::unexpected(*s.failure);
      return 0;
    }
    // With 10 bytes held and `head` at 4, a read of 8 copies 6, then empties the buffer and
    // returns `head` to 0.
    std::size_t n = std::min(size, waiting);
    std::memcpy(buf, s.data.data() + s.head, n);
    s.head += n;
    if (s.head == s.data.size()) {
      s.data.clear();
      s.head = 0;
    }
    // Asks once per pause, and only when less than half the buffer limit remains, so small reads
    // don't each call the loop.
    bool resume = s.paused && !s.resume_asked && waiting - n < kStreamBufferBytes / 2;
    if (resume) s.resume_asked = true;
    lock.unlock();
    if (resume) loop_.Resume(id_);
    return n;
  }

  long Status() const override {
    std::lock_guard lock(shared_->mu);
    return shared_->status;
  }

  std::string_view ShownUrl() const override { return shown_url_; }

 private:
  // Called with the shared mutex held, which guards `canceled`.
  bool Canceled() const { return shared_->canceled || shared_->ctx.Canceled(); }

  Loop& loop_;
  std::uint64_t id_;
  std::shared_ptr<StreamShared> shared_;
  std::string shown_url_;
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

void PrepareLayer(std::size_t in_flight) { (void)Layer::Instance(in_flight); }

util::Result<Answer> Fetch(Request request) {
  return Await<util::Result<Answer>>([&](AnswerHandler done) { Send(std::move(request), std::move(done)); });
}

util::Result<std::unique_ptr<Stream>> OpenStream(Request request) {
  auto shared = std::make_shared<StreamShared>();
  std::unique_ptr<Transfer> transfer = NewTransfer(std::move(request));
  if (transfer->request.Ctx) shared->ctx = *transfer->request.Ctx;
  transfer->stream = shared;
  // Copied out before Submit takes the transfer.
  std::uint64_t id = transfer->id;
  std::string shown_url = transfer->request.ShownUrl;
  Loop& loop = Layer::Instance().Next();
  loop.Submit(std::move(transfer));

  std::unique_lock lock(shared->mu);
  shared->changed.wait(lock, [&] { return shared->open || shared->ended; });
  // Ending without opening must leave a failure set, as it is dereferenced here.
  if (!shared->open) return std::unexpected(*shared->failure);
  lock.unlock();
  return std::make_unique<BodyStream>(loop, id, std::move(shared), std::move(shown_url));
}

}  // namespace api
