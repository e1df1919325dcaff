// How long a latency test of a large group takes: N probes sent at once
// through the API client to the bench's event-driven server, which answers
// each 300 ms after it arrives, next to curl fetching the same N URLs in
// parallel.
//
//   latency_bench [probes]   prints both wall times and their ratio; exit
//                            status 1 when the client is slower than curl

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "api/client.h"
#include "api/request.h"
#include "tests/support/test_server.h"
#include "probe_server.h"
#include "util/descriptor_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kAnswerDelay = 300ms;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Fail(const std::string& what) {
  std::fprintf(stderr, "latency_bench: %s\n", what.c_str());
  return 2;
}

std::string MemberName(int i) { return "member " + std::to_string(i); }

// Sends every probe at once; returns the wall time, or a negative value
// when a probe failed.
double ProbeAll(const api::Client& client, int probes) {
  api::testing::Counter done;
  std::atomic<int> failed{0};
  api::Context ctx = api::Context::Make();
  auto start = Clock::now();
  for (int i = 0; i < probes; ++i) {
    client.StartLatency(ctx, MemberName(i), [&](util::Result<model::Latency> latency) {
      if (!latency) {
        if (failed++ == 0) std::fprintf(stderr, "probe failed: %s\n", latency.error().message.c_str());
      }
      done.Add();
    });
  }
  if (!done.WaitFor(probes, 5min)) return -1;
  double took = Seconds(Clock::now() - start);
  return failed == 0 ? took : -1;
}

double CurlAll(const std::string& base, int probes, int parallel) {
  char name[] = "/tmp/latency_bench_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return -1;
  close(fd);
  {
    std::ofstream config(name);
    for (int i = 0; i < probes; ++i) {
      config << "url = \"" << base << "/proxies/" << api::EscapeSegment(MemberName(i))
             << "/delay?timeout=5000&url=" << api::FormEncode(api::ProbeUrl()) << "\"\n"
             << "output = \"/dev/null\"\n";
    }
  }
  std::string command = "curl -s --no-progress-meter --fail --parallel --parallel-immediate --parallel-max " +
                        std::to_string(parallel) + " -K " + name;
  auto start = Clock::now();
  int status = std::system(command.c_str());
  double took = Seconds(Clock::now() - start);
  unlink(name);
  return status == 0 ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int probes = argc > 1 ? std::atoi(argv[1]) : 1000;
  (void)util::RaiseDescriptorLimit();  // the server and both clients share this process's descriptors
  auto server = bench::ProbeServer::Start(R"({"proxies":{}})", kAnswerDelay);
  if (!server) return Fail(server.error().message);
  const std::string base = (*server)->BaseUrl();
  api::Client client{base, "bench"};

  if (ProbeAll(client, 10) < 0) return Fail("warm-up probes failed");
  double ours = ProbeAll(client, probes);
  if (ours < 0) return Fail("probes failed");
  double curl = CurlAll(base, probes, probes);
  if (curl < 0) return Fail("curl failed");

  std::printf("probes %d, each answered after %lld ms\n", probes,
              static_cast<long long>(kAnswerDelay.count()));
  std::printf("api client  %8.3f s\n", ours);
  std::printf("curl -Z     %8.3f s  (curl caps --parallel-max at 300)\n", curl);
  std::printf("ratio       %8.2f (client / curl, at most 1.00 wanted)\n", ours / curl);
  return ours <= curl ? 0 : 1;
}
