#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"
#include "util/error.h"
#include "util/unique_handle.h"

namespace testsupport {

/// The stand-in daemon running as a child process on a free loopback port,
/// with what it received readable from the test.
///
/// The daemon's standard input is a pipe held here: should the test process
/// die, the pipe closes and the daemon ends (--exit-on-stdin-eof).
class StandinDaemon {
 public:
  /// One API request as the daemon received it.
  struct Request {
    std::string method;
    std::string path;   // raw, still percent-encoded
    std::string query;  // raw
    std::string body;
    std::map<std::string, std::string> headers;  // names as sent
    /// The header's value, its name compared without regard to case;
    /// nothing when it was not sent.
    std::optional<std::string> Header(std::string_view name) const;
  };

  /// Starts the daemon with `--port 0`, `extra_args` (e.g. {"--mode",
  /// "global"}, {"--proxies", "3000"} or {"--secret", "s"}) and, when given,
  /// the scenario (its shape: tools/standin-daemon/scenario.h) written to a
  /// file of its own.
  [[nodiscard]] static util::Result<StandinDaemon> Start(std::vector<std::string> extra_args = {},
                                                         std::string scenario_json = "");

  StandinDaemon(StandinDaemon&& other) noexcept;
  StandinDaemon& operator=(StandinDaemon&&) = delete;
  StandinDaemon(const StandinDaemon&) = delete;
  StandinDaemon& operator=(const StandinDaemon&) = delete;
  ~StandinDaemon();  // SIGTERM, then reap

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  /// "http://127.0.0.1:<port>"
  std::string BaseUrl() const;

  /// Every API request received since the start or the last Reset.
  [[nodiscard]] util::Result<std::string> RequestsJson() const;
  [[nodiscard]] util::Result<std::vector<Request>> Requests() const;
  [[nodiscard]] util::Status Reset();
  /// The most latency probes that were in progress at one moment.
  [[nodiscard]] util::Result<int> MaxInflightDelay() const;
  /// How many latency probes arrived.
  [[nodiscard]] util::Result<int> DelayRequests() const;

  /// Ends the daemon now; its port then refuses connections.
  void Stop();

 private:
  StandinDaemon() = default;
  [[nodiscard]] util::Result<int> Stat(const char* key) const;

  pid_t pid_ = -1;
  int port_ = 0;
  util::UniqueFd stdin_;
  std::optional<TempDir> dir_;
};

/// Bytes as a scenario's "listing_hex" takes them: a listing that need not
/// be valid UTF-8 or JSON.
[[nodiscard]] std::string ListingHex(std::string_view bytes);

}  // namespace testsupport
