#pragma once

#include <string>

#include "util/error.h"
#include "util/unique_handle.h"

namespace testsupport {

/// A loopback port held bound but never listened on: a connection to it is
/// refused for as long as this lives, whatever else runs on the machine.
class RefusingPort {
 public:
  [[nodiscard]] static util::Result<RefusingPort> Open();

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>"
  std::string BaseUrl() const;

 private:
  RefusingPort(util::UniqueFd fd, int port) : fd_(std::move(fd)), port_(port) {}

  util::UniqueFd fd_;
  int port_ = 0;
};

}  // namespace testsupport
