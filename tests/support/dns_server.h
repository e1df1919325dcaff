#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/unique_handle.h"

namespace testsupport {

/// A DNS server on a loopback UDP port that knows a few names and nothing
/// else: it answers A and AAAA queries for them (an AAAA for a name with
/// only an IPv4 address gets an empty answer), NXDOMAIN for any other name,
/// and notes every name it was asked about, so a test can tell a name the
/// program resolved through DNS from one it found elsewhere.
class DnsServer {
 public:
  /// The addresses of one name, as text ("127.0.0.1", "::1").
  struct Name {
    std::vector<std::string> ipv4, ipv6;
  };

  /// Serves `names` (lower case, no final dot) on `address`:`port` (0: a
  /// free one) until the object goes.
  [[nodiscard]] static util::Result<std::unique_ptr<DnsServer>> Start(const std::string& address, int port,
                                                                      std::map<std::string, Name> names);

  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;
  ~DnsServer();

  int port() const { return port_; }

  /// The names asked about so far, lower case, in the order asked.
  std::vector<std::string> Asked() const;

 private:
  DnsServer(util::UniqueFd socket, int port, util::UniqueFd stop, util::UniqueFd stop_reader,
            std::map<std::string, Name> names);
  void Serve();
  /// The answer to one query; empty for a packet that is not a query.
  std::string Answer(const std::string& query);

  util::UniqueFd socket_;
  int port_;
  util::UniqueFd stop_;         // write end: closing it ends Serve
  util::UniqueFd stop_reader_;  // its read end, polled beside the socket
  std::map<std::string, Name> names_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

/// The wire form of a query for `name` of `type` (1: A, 28: AAAA) with id
/// `id`, as a resolver sends it; for the server's own tests.
[[nodiscard]] std::string DnsQuery(std::uint16_t id, const std::string& name, std::uint16_t type);

}  // namespace testsupport
