/*
 * Gives client tests real peers on the loopback address: a server that records and answers, a
 * listener that doesn't accept, and a port with no listener. In the server each request is
 * recorded, then counted, then passed to the test's handler, which may block in Hold until
 * Release. Worker threads and the test share the record and the released flag under one mutex,
 * while the counter has its own.
 */
#include "tests/support/test_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace api::testing {

void Counter::Add() {
  std::lock_guard lock(mu_);
  ++value_;
  changed_.notify_all();
}

int Counter::Value() const {
  std::lock_guard lock(mu_);
  return value_;
}

bool Counter::WaitFor(int target, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // The predicate is checked before the first wait as well, so a target already reached returns at
  // once.
  return changed_.wait_for(lock, limit, [&] { return value_ >= target; });
}

TestServer::TestServer(Handler handler, int threads, bool serve) : handler_(std::move(handler)) {
  auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    Record(request);
    handler_(request, response);
  };
  server_.Get(".*", answer);
  server_.Put(".*", answer);
  server_.Patch(".*", answer);
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Idle keep-alive connections would hold the shutdown up for this long.
  server_.set_keep_alive_timeout(1);
  // Must be set before the bind below, which creates the socket and runs this callback. It is also
  // where the descriptor for the second listen call comes from.
  server_.set_socket_options([this](int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    listener_ = fd;
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The library listens with a tiny backlog; bursts of connections would
  // be dropped and retried a second later.
  if (listener_ >= 0) ::listen(listener_, 4096);
  if (serve) Serve();
}

void TestServer::Serve() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is a no-op until the server runs; a quick test must not
  // stop it before that.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // Handlers still waiting in Hold are let go first; otherwise the join would last until their
  // limit ran out.
  Release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::Record(const httplib::Request& request) {
  {
    std::lock_guard lock(mu_);
    received_.push_back(
        Seen{request.method, request.target, request.body, request.headers, request.remote_port});
  }
  // Counted after the request is stored, so a test that has waited for n arrivals finds at least n
  // entries in Received.
  arrivals_.Add();
}

std::vector<Seen> TestServer::Received() const {
  std::lock_guard lock(mu_);
  return received_;
}

bool TestServer::Hold(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return released_cv_.wait_for(lock, limit, [&] { return released_; });
}

void TestServer::Release() {
  std::lock_guard lock(mu_);
  // The flag stays set, so a later Hold returns true without waiting.
  released_ = true;
  released_cv_.notify_all();
}

SilentPeer::SilentPeer(bool full) : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length);
  ::listen(listener_.get(), full ? 0 : 8);
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Three connections are more than a backlog of 0 holds. They are non-blocking because a connect
  // that can't complete would otherwise stall the constructor. Keeping them in fillers_ keeps the
  // queue occupied for the object's lifetime.
  for (int i = 0; full && i < 3; ++i) {
    fillers_.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers_.back().get(), reinterpret_cast<sockaddr*>(&address), length);
  }
}

int ClosedPort() {
  // Binding to port 0 makes the system choose a free number, which getsockname then reads back.
  // The socket is closed without ever listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string ReadAll(Stream& stream) {
  std::string text;
  char buf[4096];
  for (;;) {
    auto n = stream.Read(buf, sizeof buf);
    // A failure and the end of the stream look the same to the caller, who gets the text read so
    // far.
    if (!n || *n == 0) return text;
    text.append(buf, *n);
  }
}

}  // namespace api::testing
