#pragma once

// A real HTTP server on 127.0.0.1 for the client's tests: it records every
// request it receives and answers through the test's handler.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/stream.h"
#include "util/unique_handle.h"

namespace api::testing {

/// A request as the server received it.
struct Seen {
  std::string Method;
  std::string Target;  // path and query as sent
  std::string Body;
  httplib::Headers Headers;
  int RemotePort = -1;  // tells connections apart

  bool Has(const std::string& name) const { return Headers.count(name) > 0; }
  std::string Header(const std::string& name) const {
    auto it = Headers.find(name);
    return it == Headers.end() ? std::string() : it->second;
  }
};

/// A count that threads raise and others wait on.
class Counter {
 public:
  void Add();
  int Value() const;
  /// False when `target` was not reached within `limit`.
  bool WaitFor(int target, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  int value_ = 0;
};

/// The recording server.
class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  /// Binds a free port at once; `Serve` starts answering (right away unless
  /// `serve` is false, for a test that forks first).
  explicit TestServer(Handler handler, int threads = 16, bool serve = true);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void Serve();
  int Port() const { return port_; }
  int ListeningDescriptor() const { return listener_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Seen> Received() const;
  /// Counts requests as they arrive, before the handler runs.
  const Counter& Arrivals() const { return arrivals_; }

  /// For handlers: waits until the test calls Release (or the server shuts
  /// down, or `limit` passes). True when released.
  bool Hold(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  void Release();

 private:
  void Record(const httplib::Request& request);

  httplib::Server server_;
  Handler handler_;
  int port_ = -1;
  int listener_ = -1;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<Seen> received_;
  Counter arrivals_;
};

/// A listener on 127.0.0.1 that nobody reads. A silent one completes
/// connections: a TLS peer that never says a word. A full one has its
/// queue filled at once, so that the kernel drops every later connection's
/// first packet and its connect never ends.
class SilentPeer {
 public:
  explicit SilentPeer(bool full = false);
  int Port() const { return port_; }
  std::string Base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  util::UniqueFd listener_;
  std::vector<util::UniqueFd> fillers_;
  int port_ = 0;
};

/// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

/// Reads `stream` to its end or its first failure.
std::string ReadAll(Stream& stream);

}  // namespace api::testing
