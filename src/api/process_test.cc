// Cases that run the client in a fresh child process: under a low
// descriptor limit, and ending the process while requests are in flight.
// The parent only serves; it never starts the HTTP layer, so each child
// forks from a process without threads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "api/client.h"
#include "api/http.h"
#include "tests/support/descriptor_table_size.h"
#include "tests/support/test_server.h"
#include "util/diag.h"

namespace api {
namespace {

using namespace std::chrono_literals;
using testing::Counter;
using testing::TestServer;

// Runs `child` in a child process and returns its wait status, or -1 when
// it has not ended within `limit`.
int RunChild(TestServer& server, const std::function<int()>& child,
             std::chrono::seconds limit = std::chrono::seconds(120)) {
  pid_t pid = fork();
  if (pid == 0) {
    ::close(server.ListeningDescriptor());
    ::_exit(child());
  }
  server.Serve();
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

TEST(ProcessTest, ManyProbesUnderALowDescriptorLimit) {
  constexpr int kProbes = 2000;
  constexpr rlim_t kLimit = 256;
  std::atomic<int> inside{0}, most{0};
  TestServer server(
      [&](const httplib::Request& request, httplib::Response& response) {
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Uneven answers keep connections coming free and opening anew.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::hash<std::string>{}(request.target) % 40));
        --inside;
        response.set_content(R"({"delay":20})", "application/json");
      },
      300, /*serve=*/false);

  int status = RunChild(server, [&] {
    rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    Client client{server.Base(), ""};
    Context ctx = Context::Make();
    Counter done;
    std::atomic<int> good{0};
    std::mutex mu;
    std::string first_failure;
    for (int i = 0; i < kProbes; ++i) {
      client.StartLatency(ctx, "m" + std::to_string(i), [&](util::Result<model::Latency> latency) {
        if (latency) {
          ++good;
        } else {
          std::lock_guard lock(mu);
          if (first_failure.empty()) first_failure = latency.error().message;
        }
        done.Add();
      });
    }
    if (!done.WaitFor(kProbes, 100s)) return 3;
    if (good != kProbes) {
      std::lock_guard lock(mu);
      util::WriteErr(std::to_string(kProbes - good) + " probes failed, first: " + first_failure +
                     "\n");
      return 1;
    }
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.Received().size(), static_cast<std::size_t>(kProbes));
  // Connections stay below the budget (the limit less the reserve).
  EXPECT_LE(most.load(), static_cast<int>(kLimit - 64));
}

// The layer grows the descriptor table before its loop threads exist, to
// the budget when that is smaller than the loops' wish (600 here).
TEST(ProcessTest, TheFirstRequestGrowsTheDescriptorTableWithinALowLimit) {
  constexpr rlim_t kLimit = 600;  // a budget of 536
  constexpr int kSlot = 536;
  TestServer server(
      [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"delay":20})", "application/json");
      },
      8, /*serve=*/false);
  int status = RunChild(server, [&] {
    rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    if (testsupport::DescriptorTableSize() > kSlot) return 3;
    Client client{server.Base(), ""};
    if (!client.GetLatency(Context::Make(), "m")) return 4;
    if (testsupport::DescriptorTableSize() <= kSlot) return 5;
    return ::fcntl(kSlot, F_GETFD) == -1 ? 0 : 6;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the table inherited is larger already";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Threads of this process.
int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Set up ahead of any request, as a program does before threads of its
// own, the layer has grown the table and started its loops.
TEST(ProcessTest, TheLayerSetUpAheadOfAnyRequest) {
  TestServer server(
      [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"delay":20})", "application/json");
      },
      8, /*serve=*/false);
  int status = RunChild(server, [&] {
    const long table = testsupport::DescriptorTableSize();
    // An emulator may run threads of its own beside this one.
    const int threads = ThreadCount();
    PrepareLayer();
    if (testsupport::DescriptorTableSize() <= table) return 2;
    // Its loops, as many as the machine has cores, up to a bound.
    if (ThreadCount() <= threads) return 3;
    Client client{server.Base(), ""};
    return client.GetLatency(Context::Make(), "m") ? 0 : 4;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Answers trickle in while the child ends, so callbacks run during exit.
void Trickle(const httplib::Request& request, httplib::Response& response) {
  if (request.path == "/logs") {
    response.set_chunked_content_provider("application/json",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            std::this_thread::sleep_for(5ms);
                                            return sink.write("{\"payload\":\"x\"}\n", 16);
                                          });
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(request.target.size() % 7 * 15));
  response.set_content(R"({"delay":5})", "application/json");
}

// Runs `body` in a child process that has opened the log stream first,
// which starts the HTTP layer and decodes nothing; returns the wait status.
int RunChildWithLayer(TestServer& server, const std::function<int(Client&, const Context&, Stream&)>& body) {
  return RunChild(
      server,
      [&] {
        Client client{server.Base(), ""};
        Context ctx = Context::Make();
        auto stream = client.GetLogs(ctx);
        if (!stream) return 4;
        return body(client, ctx, **stream);
      },
      30s);
}

// Starts `count` probes whose outcomes go into the label cache, as the
// latency test's do.
void StartProbes(Client& client, const Context& ctx, int count) {
  for (int i = 0; i < count; ++i) {
    client.StartLatency(ctx, "member" + std::to_string(i),
                        [name = std::to_string(i)](util::Result<model::Latency> latency) {
                          if (latency) model::LatencyCache.Store(name, latency->Delay.Text);
                        });
  }
}

TEST(ProcessTest, EndingTheProcessWhileRequestsAreInFlight) {
  struct Case {
    std::string what;
    int expected;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"exit", 0, [] { std::exit(0); }},
      {"fatal report", 1, [] { util::Fatal(util::Error{"done"}); }},
  };
  for (const Case& c : cases) {
    TestServer server(Trickle, 128, /*serve=*/false);
    int status = RunChildWithLayer(server, [&](Client& client, const Context& ctx, Stream& stream) {
      StartProbes(client, ctx, 100);
      char buf[256];
      (void)stream.Read(buf, sizeof buf);
      std::this_thread::sleep_for(40ms);
      c.end();
      return 5;
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.what;
  }
}

// exit() destroys what was first used after the layer started before the
// layer stops its loops; answers decoded meanwhile must not touch any of it.
TEST(ProcessTest, AnswersDecodedWhileExitDestroysWhatCameAfterTheLayer) {
  TestServer server(Trickle, 128, /*serve=*/false);
  int status = RunChildWithLayer(server, [](Client& client, const Context& ctx, Stream&) {
    // Runs between the destruction of what the decoding below sets up and
    // the layer's own exit handler: the answers land in that gap.
    std::atexit([] { std::this_thread::sleep_for(300ms); });
    if (!model::DecodeLatency(R"({"delay":1})")) return 6;
    StartProbes(client, ctx, 100);
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace api
