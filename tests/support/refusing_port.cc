/*
 * Binds a TCP socket to a free loopback port and never calls listen, so the number stays taken
 * while connections to it are refused. Open does all the work; the object just holds the
 * descriptor and the number.
 */
#include "tests/support/refusing_port.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

util::Result<RefusingPort> RefusingPort::Open() {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return util::Fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0: the system picks one nobody holds, and holding it keeps it so.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return util::Fail(std::string("bind: ") + std::strerror(errno));
  }
  // getsockname has filled in the port that bind chose, in network byte order.
  return RefusingPort(std::move(fd), ntohs(address.sin_port));
}

std::string RefusingPort::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace testsupport
