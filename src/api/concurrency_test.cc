// Many requests over the one client at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "api/http.h"
#include "tests/support/test_server.h"

namespace api {
namespace {

using namespace std::chrono_literals;
using testing::Counter;
using testing::TestServer;

/// Collects the outcomes of StartLatency probes.
struct Outcomes {
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::string> delays;
  Counter done;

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
  EXPECT_TRUE(outcomes.failures.empty()) << outcomes.failures.front();
  EXPECT_EQ(outcomes.delays, std::vector<std::string>(kProbes, "300ms"));

  std::set<std::string> targets;
  for (const auto& seen : server.Received()) targets.insert(seen.Target);
  EXPECT_EQ(targets.size(), static_cast<std::size_t>(kProbes));
}

// More probes than may be in flight: they go out as slots come free, and
// every one completes.
TEST(ConcurrencyTest, ProbesInFlightStayWithinTheLimit) {
  constexpr int kProbes = kMaxInFlight + kMaxInFlight / 2;
  std::mutex mu;
  std::condition_variable changed;
  int inside = 0, most = 0;
  bool gate_open = false;  // once the limit is reached, answers flow
  TestServer server(
      [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mu);
        most = std::max(most, ++inside);
        if (inside >= kMaxInFlight) gate_open = true;
        changed.notify_all();
        // Held until as many as may be are in flight, so that the most is
        // reached whatever the machine's pace; the bound is only a backstop.
        changed.wait_for(lock, 30s, [&] { return gate_open; });
        --inside;
        lock.unlock();
        response.set_content(R"({"delay":1})", "application/json");
      },
      kProbes + 16);
  Client client{server.Base(), ""};
  Context ctx = Context::Make();
  Outcomes outcomes;
  for (int i = 0; i < kProbes; ++i) client.StartLatency(ctx, "m" + std::to_string(i), outcomes.Sink());
  ASSERT_TRUE(outcomes.done.WaitFor(kProbes, 120s));
  EXPECT_TRUE(outcomes.failures.empty()) << outcomes.failures.front();
  EXPECT_EQ(outcomes.delays.size(), static_cast<std::size_t>(kProbes));
  EXPECT_EQ(server.Received().size(), static_cast<std::size_t>(kProbes));
  std::lock_guard lock(mu);
  EXPECT_EQ(most, kMaxInFlight);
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
  std::set<int> ports;
  for (const auto& seen : server.Received()) ports.insert(seen.RemotePort);
  EXPECT_EQ(ports.size(), 1u);
}

TEST(ConcurrencyTest, FailuresBeforeSendingAlsoArriveOnTheLayer) {
  Client client{"http://127.0.0.1:1/%zz", ""};
  Outcomes outcomes;
  std::atomic<bool> on_caller{false};
  const auto caller = std::this_thread::get_id();
  auto sink = outcomes.Sink();
  client.StartLatency(Context::Make(), "A", [&](util::Result<model::Latency> latency) {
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
