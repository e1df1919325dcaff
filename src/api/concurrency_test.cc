// Many requests over the one client at once.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "api/latency_probes.h"
#include "api/http.h"
#include "tests/support/test_server.h"
#include "util/unique_handle.h"

namespace api {
namespace {

using namespace std::chrono_literals;
using testing::Counter;
using testing::TestServer;

/// Collects the outcomes of StartLatency probes.
struct Outcomes {
  // Guards the two lists while callbacks append to them. The tests read the lists without it,
  // which is sound only after done has reached the number of probes they started.
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::string> delays;
  Counter done;

  // The function returned keeps a pointer to this object, so the object has to outlive every probe
  // started with it.
  std::function<void(util::Result<model::Latency>)> Sink() {
    return [this](util::Result<model::Latency> latency) {
      {
        std::lock_guard lock(mu);
        if (latency) {
          delays.push_back(latency->Delay.Text);
        } else {
          failures.push_back(latency.error().message);
        }
      }
      // Counted after the entry is stored and the lock released: whoever sees the full count also
      // finds every entry in place.
      done.Add();
    };
  }
};

TEST(ConcurrencyTest, ProbesRunAtOnce) {
  constexpr int kProbes = 200;
  TestServer server(
      [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(300ms);
        response.set_content(R"({"delay":300})", "application/json");
      },
      kProbes + 16);
  Client client{server.Base(), "s"};
  Context ctx = Context::Make();
  Outcomes outcomes;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kProbes; ++i) {
    client.StartLatency(ctx, "member " + std::to_string(i), outcomes.Sink());
  }
  ASSERT_TRUE(outcomes.done.WaitFor(kProbes, 60s));
  auto took = std::chrono::steady_clock::now() - start;
  // One after another they would take a minute.
  EXPECT_LT(took, 10s);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(outcomes.failures.empty()) << outcomes.failures.front();
  EXPECT_EQ(outcomes.delays, std::vector<std::string>(kProbes, "300ms"));

  // The answers are all alike and cannot show whose they are. The distinct targets can: a name
  // sent twice in place of another would bring the set below 200.
  std::set<std::string> targets;
  for (const auto& seen : server.Received()) targets.insert(seen.Target);
  EXPECT_EQ(targets.size(), static_cast<std::size_t>(kProbes));
}

/// A server on one thread that holds every request until `gate` of them
/// are held at once, then answers each (and every later one) and closes
/// its connection. Records the most connections it had open at a time. A
/// thread per connection would not fit a 32-bit address space here.
class GateServer {
 public:
  GateServer(int gate, int total) : gate_(gate), total_(total) {
    // Non-blocking, so that the accept loop in Serve ends with an error once no connection is
    // waiting, instead of stalling the server's only thread.
    listener_ = util::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    // The port is left at zero, so the system picks a free one; getsockname then reads it back for
    // Base. The socket listens before the thread starts, so connections made early wait in the
    // backlog.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(listener_.get(), 4096), 0);
    EXPECT_EQ(::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Waits for Serve to end by itself, which takes until all answers are given or its 60 seconds
  // are up. A test that leaves requests unanswered should call Stop first.
  ~GateServer() { Join(); }
  /// Ends the server's thread without waiting for the rest of its answers.
  void Stop() {
    stop_ = true;
    Join();
  }
  // May be called repeatedly: the destructor joins again after a test has done so, and then finds
  // nothing to join.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Most() const { return most_; }  // after the server's thread has ended
  // A plain int written by the server's thread, so like Most it may be read only after Join or
  // Stop.
  int Answered() const { return answered_; }

 private:
  struct Connection {
    util::UniqueFd fd;
    std::string request;
    bool held = false;  // a whole request has arrived
  };

  void Serve() {
    std::vector<Connection> open;
    // An upper bound, so that a client that never sends enough requests makes the test fail
    // instead of hang.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    bool gate_open = false;
    // The poll below waits 100 ms at most, so a stop or the deadline is noticed soon even when
    // nothing arrives.
    while (answered_ < total_ && !stop_ && std::chrono::steady_clock::now() < give_up) {
      // Entry 0 is the listener and entry i + 1 belongs to open[i]. The loop that reads requests
      // relies on this, so nothing may be removed from open between here and there.
      std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
      for (const Connection& c : open) fds.push_back({c.fd.get(), POLLIN, 0});
      ::poll(fds.data(), fds.size(), 100);
      for (int fd; (fd = ::accept(listener_.get(), nullptr, nullptr)) >= 0;) {
        open.push_back({util::UniqueFd(fd), {}, false});
      }
      // Taken after accepting and before any connection of this round is closed, so it catches the
      // peak.
      most_ = std::max(most_, static_cast<int>(open.size()));
      int held = 0;
      // Bounded by fds, not by open: connections accepted in this round stand at the end of open,
      // have no poll result yet and get their turn in the next round.
      for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        Connection& c = open[i];
        if (!c.held && (fds[i + 1].revents & POLLIN)) {
          char buf[4096];
          ssize_t n = ::read(c.fd.get(), buf, sizeof buf);
          if (n > 0) c.request.append(buf, static_cast<std::size_t>(n));
          // A request may arrive in pieces, so the search covers all that was gathered so far. The
          // blank line ends the headers, and a probe has no body after it.
          c.held = c.request.find("\r\n\r\n") != std::string::npos;
        }
        held += c.held;
      }
      // Once open, the gate stays open. With a gate of 4 and 6 requests, the last 2 could never
      // reach 4 held at once and would otherwise wait for ever.
      if (held >= gate_) gate_open = true;
      if (!gate_open) continue;
      std::erase_if(open, [&](Connection& c) {
        if (!c.held) return false;
        // The length of 11 is that of the body {"delay":1}: seven characters for the quoted name,
        // two braces, the colon and the digit. It has to change along with the body.
        static constexpr std::string_view kAnswer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
            "Connection: close\r\n\r\n{\"delay\":1}";
        EXPECT_EQ(::write(c.fd.get(), kAnswer.data(), kAnswer.size()), static_cast<ssize_t>(kAnswer.size()));
        ++answered_;
        // Erasing the entry destroys its UniqueFd and so closes the socket, as the answer's
        // Connection header announced.
        return true;
      });
    }
  }

  int gate_, total_;
  util::UniqueFd listener_;
  int port_ = 0;
  int most_ = 0;
  int answered_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// More probes than may be in flight: they go out as slots come free, and
// every one completes.
TEST(ConcurrencyTest, ProbesInFlightStayWithinTheLimit) {
  // Half as many again as the limit, so the last third can go out only when earlier probes have
  // given up their slots.
  constexpr int kProbes = kMaxInFlight + kMaxInFlight / 2;
  Outcomes outcomes;
  {
    // Held until as many as may be are in flight, so that the most is
    // reached whatever the machine's pace.
    GateServer server(kMaxInFlight, kProbes);
    Client client{server.Base(), ""};
    Context ctx = Context::Make();
    for (int i = 0; i < kProbes; ++i) client.StartLatency(ctx, "m" + std::to_string(i), outcomes.Sink());
    ASSERT_TRUE(outcomes.done.WaitFor(kProbes, 120s));
    EXPECT_TRUE(outcomes.failures.empty()) << outcomes.failures.front();
    EXPECT_EQ(outcomes.delays.size(), static_cast<std::size_t>(kProbes));
    server.Join();  // it ends once it has answered every probe
    EXPECT_EQ(server.Answered(), kProbes);
    // Equal, not merely at most: the gate does not open with fewer held, and one connection more
    // at any moment would have raised the peak.
    EXPECT_EQ(server.Most(), kMaxInFlight);
  }
}

/// Collects what ProbeLatencies reports, by index.
struct Reports {
  // Guards times and failures while reports come in. The tests read both without it once
  // ProbeLatencies has returned.
  std::mutex mu;
  std::vector<int> times;  // per index: how often it was reported
  std::vector<std::string> failures;

  // Starts every index at zero, so a name that is never probed shows as 0 and one reported twice
  // as 2.
  explicit Reports(std::size_t names) : times(names, 0) {}

  ProbeOutcome Sink() {
    return [this](std::size_t index, util::Result<model::ProbeDelay> latency) -> util::Status {
      std::lock_guard lock(mu);
      // The checked at() makes an index beyond the names throw instead of writing past the vector.
      ++times.at(index);
      if (latency) return {};
      failures.push_back(latency.error().message);
      // The failure is noted here and also returned, so a test can compare the run's own result
      // with what was reported.
      return std::unexpected(latency.error());
    };
  }
};

std::vector<std::string> memberNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("m" + std::to_string(i));
  return names;
}

// A sequence longer than may be in flight: as many as may be are started
// and no more, the rest as slots come free, each name probed once.
TEST(ProbeLatencies, EveryNameOnceWithinTheLimit) {
  constexpr int kProbes = kMaxInFlight * 2 + 7;
  const std::vector<std::string> names = memberNames(kProbes);
  // The views point into the strings of names, so names must stay unchanged until ProbeLatencies
  // has returned.
  const std::vector<std::string_view> views(names.begin(), names.end());
  Reports reports(views.size());
  GateServer server(kMaxInFlight, kProbes);
  Client client{server.Base(), ""};
  util::Status probed = ProbeLatencies(client, Context::Make(), views, InteractiveProbeOptions(), reports.Sink());
  EXPECT_TRUE(probed.has_value()) << probed.error().message;
  EXPECT_EQ(reports.times, std::vector<int>(views.size(), 1));
  server.Join();
  EXPECT_EQ(server.Answered(), kProbes);
  EXPECT_EQ(server.Most(), kMaxInFlight);
}

// The first error in time is returned, after every other probe has ended.
TEST(ProbeLatencies, KeepsTheFirstErrorAndWaitsForAll) {
  TestServer server(
      [](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/proxies/late/delay") {
          std::this_thread::sleep_for(200ms);
          response.status = 500;
          response.set_content("late", "text/plain");
        } else if (request.path == "/proxies/first/delay") {
          response.status = 500;
          response.set_content("first", "text/plain");
        } else {
          std::this_thread::sleep_for(600ms);
          response.set_content(R"({"delay":600})", "application/json");
        }
      },
      16);
  Client client{server.Base(), ""};
  // The order matters: "late" stands before "first" in the list but fails 200 ms after it.
  // Choosing the error by position instead of by time would return the wrong one.
  const std::vector<std::string_view> names = {"s1", "late", "s2", "first", "s3"};
  Reports reports(names.size());
  const auto start = std::chrono::steady_clock::now();
  util::Status probed = ProbeLatencies(client, Context::Make(), names, InteractiveProbeOptions(), reports.Sink());
  // The successful probes take 600 ms and the first error comes at once, so a shorter run would
  // mean that the others were not waited for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error().message, "500: first");
  EXPECT_EQ(reports.times, std::vector<int>(names.size(), 1));
  EXPECT_EQ(reports.failures.size(), 2u);
}

// A cancelled run ends the probes in flight and starts no more.
TEST(ProbeLatencies, CancelledProbesEndAndTheRestNeverStart) {
  constexpr int kProbes = kMaxInFlight * 3;
  const std::vector<std::string> names = memberNames(kProbes);
  const std::vector<std::string_view> views(names.begin(), names.end());
  Reports reports(views.size());
  GateServer server(kProbes + 1, kProbes);  // holds every probe, answers none
  Client client{server.Base(), ""};
  Context ctx = Context::Make();
  // The context is captured by copy, and cancelling the copy cancels the run that was given the
  // original. The pause leaves time for the first probes to fill their slots.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(500ms);
    ctx.Cancel();
  });
  util::Status probed = ProbeLatencies(client, ctx, views, InteractiveProbeOptions(), reports.Sink());
  canceller.join();
  // Nothing was answered, so a plain Join would sit out the server's 60 seconds.
  server.Stop();
  ASSERT_FALSE(probed.has_value());
  EXPECT_TRUE(probed.error().message.ends_with(": context canceled")) << probed.error().message;
  // Nothing finished before the cancellation, so only the first slots' worth started.
  std::vector<int> want(views.size(), 0);
  std::fill_n(want.begin(), kMaxInFlight, 1);
  EXPECT_EQ(reports.times, want);
  EXPECT_EQ(reports.failures.size(), static_cast<std::size_t>(kMaxInFlight));
}

TEST(ProbeLatencies, NoNamesIsNoError) {
  // No request should go to this address. The callback returns a failure whatever it is given, so
  // that a stray report would not look like success.
  Client client{"http://127.0.0.1:1", ""};
  EXPECT_TRUE(ProbeLatencies(client, Context::Make(), {}, InteractiveProbeOptions(),
                             [](std::size_t, util::Result<model::ProbeDelay>) { return util::Fail("never called"); })
                  .has_value());
}

// A caller's own bound, time limit and probe address: no more in flight
// than it asks, each probe asking the daemon what it was given, the delay
// handed over in milliseconds.
TEST(ProbeLatencies, TheCallersBoundAndQuery) {
  // The 23 probes are no multiple of 5, so the run ends with its slots only partly filled.
  constexpr int kBound = 5, kProbes = 23;
  const std::vector<std::string> names = memberNames(kProbes);
  const std::vector<std::string_view> views(names.begin(), names.end());
  Reports reports(views.size());
  GateServer server(kBound, kProbes);
  Client client{server.Base(), ""};
  const ProbeOptions options{.TimeoutMs = 700, .Url = "http://example.test/x", .InFlight = kBound};
  util::Status probed = ProbeLatencies(client, Context::Make(), views, options, reports.Sink());
  EXPECT_TRUE(probed.has_value()) << probed.error().message;
  EXPECT_EQ(reports.times, std::vector<int>(views.size(), 1));
  server.Join();
  EXPECT_EQ(server.Most(), kBound);

  std::mutex mu;
  std::vector<std::string> queries;
  TestServer recording(
      [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mu);
        // The path and parameters are read here as the server decoded them, which is why the
        // expected text below has a plain space and an unescaped address.
        queries.push_back(request.path + "?timeout=" + request.get_param_value("timeout") +
                          "&url=" + request.get_param_value("url"));
        response.set_content(R"({"delay":42})", "application/json");
      },
      4);
  Client recorded{recording.Base(), ""};
  std::vector<std::int32_t> delays;
  const std::vector<std::string_view> one = {"a b"};
  probed = ProbeLatencies(recorded, Context::Make(), one, options,
                          [&](std::size_t, util::Result<model::ProbeDelay> delay) -> util::Status {
                            // A missing number becomes -1, which the comparison with 42 then
                            // reports.
                            delays.push_back(delay.value().Ms.value_or(-1));
                            return {};
                          });
  EXPECT_TRUE(probed.has_value());
  std::lock_guard lock(mu);  // the server's thread wrote it; the answer's arrival is no ordering a race detector sees
  EXPECT_EQ(queries, std::vector<std::string>{"/proxies/a b/delay?timeout=700&url=http://example.test/x"});
  EXPECT_EQ(delays, std::vector<std::int32_t>{42});
}

TEST(ConcurrencyTest, BlockingCallsFromManyThreads) {
  TestServer server(
      [](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/configs") {
          response.set_content(R"({"mode":"global"})", "application/json");
        } else {
          response.set_content(R"({"delay":7})", "application/json");
        }
      },
      64);
  Client client{server.Base(), ""};
  Context ctx = Context::Make();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs;
    // the rest is shared by reference and outlives the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (t % 2 == 0) {
          auto latency = client.GetLatency(ctx, "p" + std::to_string(i));
          if (latency && latency->Delay.Text == "7ms") ++good;
        } else {
          auto config = client.GetConfigs();
          if (config && config->Mode == model::Global) ++good;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All 32 threads times 10 calls. A failed call or an answer that reached the wrong caller would
  // leave the count short, since the two operations expect different content.
  EXPECT_EQ(good.load(), 320);
}

TEST(ConcurrencyTest, CancelAbandonsEveryProbeInFlight) {
  constexpr int kProbes = 100;
  TestServer server(
      [&](const httplib::Request&, httplib::Response& response) {
        server.Hold();
        response.set_content(R"({"delay":1})", "application/json");
      },
      kProbes + 16);
  Client client{server.Base(), ""};
  Context ctx = Context::Make();
  Outcomes outcomes;
  for (int i = 0; i < kProbes; ++i) client.StartLatency(ctx, "m", outcomes.Sink());
  // Cancelling sooner could catch probes that were not sent yet. All 100 must be in flight
  // together, so this wait succeeds only while the limit on probes in flight is at least that
  // high.
  ASSERT_TRUE(server.Arrivals().WaitFor(kProbes));
  EXPECT_EQ(outcomes.done.Value(), 0);
  ctx.Cancel();
  ASSERT_TRUE(outcomes.done.WaitFor(kProbes, 10s));
  ASSERT_EQ(outcomes.failures.size(), static_cast<std::size_t>(kProbes));
  for (const std::string& failure : outcomes.failures) {
    EXPECT_TRUE(failure.ends_with(": context canceled")) << failure;
  }
}

TEST(ConcurrencyTest, SequentialRequestsReuseTheConnection) {
  TestServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"mode":"rule"})", "application/json");
  });
  Client client{server.Base(), ""};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(client.GetConfigs());
  // The client's port tells its connections apart, so a single port for four requests means they
  // shared one connection.
  std::set<int> ports;
  for (const auto& seen : server.Received()) ports.insert(seen.RemotePort);
  EXPECT_EQ(ports.size(), 1u);
}

TEST(ConcurrencyTest, FailuresBeforeSendingAlsoArriveOnTheLayer) {
  // The broken escape makes the URL unusable, so the failure is known before anything is sent. It
  // must still arrive on another thread: a caller may hold a lock while starting a probe, and its
  // callback may want the same lock.
  Client client{"http://127.0.0.1:1/%zz", ""};
  Outcomes outcomes;
  std::atomic<bool> on_caller{false};
  const auto caller = std::this_thread::get_id();
  auto sink = outcomes.Sink();
  client.StartLatency(Context::Make(), "A", [&](util::Result<model::Latency> latency) {
    // Noted before the sink counts the outcome, so that the check after WaitFor cannot miss it.
    if (std::this_thread::get_id() == caller) on_caller = true;
    sink(std::move(latency));
  });
  ASSERT_TRUE(outcomes.done.WaitFor(1));
  EXPECT_FALSE(on_caller.load());
  ASSERT_EQ(outcomes.failures.size(), 1u);
  EXPECT_TRUE(outcomes.failures[0].starts_with("parse ")) << outcomes.failures[0];
}

}  // namespace
}  // namespace api
