/*
 * Runs a small HTTP/1.1 server on loopback whose event loops share one port. Start makes the stop
 * eventfd, then gives each loop its listener and epoll through Listen, and only then launches the
 * threads, each in Run. There, received bytes collect per connection, serve turns whole requests
 * into answers, and flush sends what the socket takes. Delay requests wait in a queue that also
 * sets the epoll timeout. Connections and queues belong to one thread and need no lock; the
 * counters shared by the loops are atomics. The destructor wakes and joins the threads.
 */
#include "probe_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "util/descriptor_table.h"

namespace bench {

// With 2 members and `now` "m1" the list is ["m1","m2"] and "now" is "m1". `now` is inserted
// unescaped, so it must be valid inside a JSON string.
std::string GroupListing(int members, std::string_view now) {
  std::string listing = R"({"proxies":{"Group":{"type":"Selector","all":[)";
  for (int i = 1; i <= members; ++i) listing += (i > 1 ? ",\"m" : "\"m") + std::to_string(i) + "\"";
  return listing + R"(],"now":")" + std::string(now) + R"("}}})";
}
namespace {

using Clock = std::chrono::steady_clock;

// Room for the connections of a client's thousand probes in flight and of
// curl's, and for the client's own ends when it shares the process: grown
// before the server's threads exist, the table never makes a probe wait.
constexpr long kDescriptorTableSlot = 4096;
// Event loops, each with its own listening socket on the one port: the
// kernel spreads the connections among them.
constexpr int kLoops = 4;

// Reads errno, so call it straight after the failed system call.
util::Status OsFail(const char* what) { return util::Fail(std::string(what) + ": " + std::strerror(errno)); }

// The Content-Length of a request's head; 0 when it has none.
std::size_t bodyLength(std::string_view head) {
  // Starts at the first line break, which skips the request line.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    // On the last line the inner find returns npos; substr cuts the huge count to what is left.
    std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    constexpr std::string_view kField = "content-length:";
    if (line.size() < kField.size()) continue;
    bool same = true;
    // Only the request's side is lowercased, so kField must stay in lower case.
    for (std::size_t i = 0; i < kField.size() && same; ++i) same = std::tolower(static_cast<unsigned char>(line[i])) == kField[i];
    if (same) return std::strtoul(std::string(line.substr(kField.size())).c_str(), nullptr, 10);
  }
  return 0;
}

// Every status but 200 gets the reason "Not Found".
std::string Answer(int status, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

// `in` holds bytes not yet served, `out` bytes not yet sent. The kernel reuses descriptor numbers,
// so `generation` tells a connection from an earlier one with the same fd.
struct Connection {
  util::UniqueFd fd;
  std::uint64_t generation = 0;
  std::string in, out;
  bool writing = false;  // EPOLLOUT wanted
};

struct Held {
  Clock::time_point due;
  int fd;
  std::uint64_t generation;
};

}  // namespace

ProbeServer::ProbeServer(std::string listing_json, std::chrono::milliseconds hold)
    : listing_(std::move(listing_json)), hold_(hold) {}

util::Result<std::unique_ptr<ProbeServer>> ProbeServer::Start(std::string listing_json,
                                                              std::chrono::milliseconds hold) {
  std::unique_ptr<ProbeServer> s(new ProbeServer(std::move(listing_json), hold));
  s->stop_ = util::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!s->stop_.valid()) return std::unexpected(OsFail("eventfd").error());
  s->loops_.resize(kLoops);
  // Every listener is ready before the first thread starts, so port_ is no longer written once
  // threads run, and a failure here leaves none to join.
  for (Loop& loop : s->loops_) TRY(s->Listen(loop));
  (void)util::GrowDescriptorTable(kDescriptorTableSlot);  // a speed-up only
  for (Loop& loop : s->loops_) {
    loop.thread = std::thread([server = s.get(), listener = loop.listener.get(), epoll = loop.epoll.get()] {
      server->Run(listener, epoll);
    });
  }
  return s;
}

// The loop's listening socket, on the port of the first, and its epoll.
util::Status ProbeServer::Listen(Loop& loop) {
  loop.listener = util::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!loop.listener.valid()) return OsFail("socket");
  // Accepted sockets inherit TCP_NODELAY from the listener on Linux. SO_REUSEPORT must be set
  // before bind on each socket sharing the port, the first included.
  int on = 1;
  ::setsockopt(loop.listener.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(loop.listener.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // port_ is 0 for the first loop, so the kernel picks a port; getsockname reads it back below and
  // the later loops bind to the same one.
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  socklen_t len = sizeof addr;
  if (::bind(loop.listener.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(loop.listener.get(), 4096) != 0 ||
      ::getsockname(loop.listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return OsFail("listen");
  }
  port_ = ntohs(addr.sin_port);
  loop.epoll = util::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!loop.epoll.valid()) return OsFail("epoll");
  for (int fd : {loop.listener.get(), stop_.get()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(loop.epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return OsFail("epoll_ctl");
  }
  return {};
}

// The threads use this object's members, so they must be joined before those are destroyed.
ProbeServer::~ProbeServer() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_.get(), &one, sizeof one);
  for (Loop& loop : loops_) {
    if (loop.thread.joinable()) loop.thread.join();
  }
}

// Counts probes held now, and the most held at once.
void ProbeServer::CountHeld(long change) {
  // fetch_add returns the old value, hence the added `change`. When another loop raises the
  // maximum first, the failed exchange reloads `seen` and the test runs again: with `now` 8 and a
  // maximum just set to 9, it stops.
  const long now = held_.fetch_add(change) + change;
  std::uint64_t seen = max_held_.load();
  while (now > 0 && static_cast<std::uint64_t>(now) > seen && !max_held_.compare_exchange_weak(seen, now)) {
  }
}

std::string ProbeServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ProbeServer::Run(int listener, int epoll) {
  std::unordered_map<int, Connection> connections;
  std::deque<Held> held;  // one hold time for all: arrival order is due order
  std::uint64_t next_generation = 1;

  auto flush = [&](Connection& c) {
    while (!c.out.empty()) {
      ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0) break;
      c.out.erase(0, static_cast<std::size_t>(n));
    }
    bool want = !c.out.empty();
    // EPOLLOUT is asked for only while bytes are left over; a writable socket would otherwise wake
    // the loop without pause.
    if (want == c.writing) return;
    c.writing = want;
    epoll_event ev{};
    ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
    ev.data.fd = c.fd.get();
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd.get(), &ev);
  };

  auto serve = [&](Connection& c) {
    for (std::size_t end; (end = c.in.find("\r\n\r\n")) != std::string::npos;) {
      std::string_view head(c.in.data(), end);
      std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      // "GET /proxies/m3/delay?timeout=5000 HTTP/1.1" has its spaces at 3 and 34, giving the path
      // "/proxies/m3/delay" once the query is cut.
      std::string_view target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string_view path = target.substr(0, target.find('?'));
      // A member change carries a body: answered once all of it is in.
      const std::size_t body = bodyLength(head);
      // The 4 is the blank line's "\r\n\r\n". An incomplete request stays in `in` and is parsed
      // anew when more bytes arrive.
      if (c.in.size() < end + 4 + body) break;
      if (head.starts_with("PUT ") && path.starts_with("/proxies/")) {
        ++changes_;
        c.out += "HTTP/1.1 204 No Content\r\n\r\n";
      } else if (path == "/configs") {
        c.out += Answer(200, R"({"port":7890,"mode":"rule"})");
      } else if (path == "/proxies") {
        c.out += Answer(200, listing_);
      } else if (path.starts_with("/proxies/") && path.ends_with("/delay")) {
        ++delay_requests_;
        // Nothing is written yet; the fd and generation let Run find the connection again when the
        // hold is over.
        held.push_back({Clock::now() + hold_, c.fd.get(), c.generation});
        CountHeld(1);
      } else {
        c.out += Answer(404, R"({"message":"Resource not found"})");
      }
      // Must come last: head, target and path are views into `in`.
      c.in.erase(0, end + 4 + body);
    }
    flush(c);
  };

  // The reported delay is the hold itself: a hold of 300 ms answers {"delay":300}.
  const std::string delay_answer = Answer(200, "{\"delay\":" + std::to_string(hold_.count()) + "}");
  epoll_event events[256];
  for (;;) {
    int timeout = -1;
    if (!held.empty()) {
      // Rounded up so that the loop does not wake early and spin: 2.3 ms left waits 3 ms. With
      // nothing held, -1 waits for events alone.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now());
      timeout = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
    }
    int n = ::epoll_wait(epoll, events, 256, timeout);
    // After EINTR n is -1, the event loop below is skipped, and due probes are still answered.
    if (n < 0 && errno != EINTR) return;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == stop_.get()) return;
      if (fd == listener) {
        for (int client; (client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.fd = client;
          ::epoll_ctl(epoll, EPOLL_CTL_ADD, client, &ev);
          Connection& c = connections[client];
          c.fd = util::UniqueFd(client);
          c.generation = next_generation++;
        }
        continue;
      }
      auto found = connections.find(fd);
      if (found == connections.end()) continue;
      Connection& c = found->second;
      if (events[i].events & EPOLLOUT) flush(c);
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        char buffer[16384];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) c.in.append(buffer, static_cast<std::size_t>(got));
        // EAGAIN only means that the socket is drained; 0 is the peer's close.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          connections.erase(found);  // closes it; its held probes are dropped below
          // `c` dangles after the erase, so serve must not be reached.
          continue;
        }
        serve(c);
      }
    }
    for (auto now = Clock::now(); !held.empty() && held.front().due <= now; held.pop_front()) {
      // Counted down before the lookup, so that probes of closed connections leave the count too.
      CountHeld(-1);
      auto found = connections.find(held.front().fd);
      // `continue` still runs pop_front, which drops the stale probe.
      if (found == connections.end() || found->second.generation != held.front().generation) continue;
      found->second.out += delay_answer;
      flush(found->second);
    }
  }
}

}  // namespace bench
