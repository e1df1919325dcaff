/*
 * Checks the server over a real loopback socket, building queries with DnsQuery and picking the
 * replies apart by byte offset. Ask makes one exchange at a time, so the order of recorded names
 * is predictable. The single test covers both address families, a missing family and an unknown
 * name.
 */
#include "tests/support/dns_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include <gtest/gtest.h>

#include "util/unique_handle.h"

namespace testsupport {
namespace {

// Sends `query` to the server and returns its answer; empty after a second
// of silence.
std::string Ask(const DnsServer& server, const std::string& query) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd readable{fd.get(), POLLIN, 0};
  // UDP gives no sign of a lost or ignored query, so the wait is bounded.
  if (::poll(&readable, 1, 1000) != 1) return "";
  char buffer[512];
  const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

// The code is the low four bits of the fourth byte, so the answer must hold at least four bytes;
// AnswerCount needs eight.
int ResponseCode(const std::string& answer) { return answer[3] & 0x0f; }
int AnswerCount(const std::string& answer) {
  return (static_cast<unsigned char>(answer[6]) << 8) | static_cast<unsigned char>(answer[7]);
}

TEST(DnsServer, AnswersItsNamesWhateverTheCaseAndRefusesOthers) {
  auto server = DnsServer::Start("127.0.0.1", 0, {{"box.test", {{"127.0.0.7"}, {}}},
                                                  {"six.test", {{}, {"::1"}}}});
  ASSERT_TRUE(server) << server.error().message;
  const DnsServer& dns = **server;

  const std::string a = Ask(dns, DnsQuery(0x1234, "Box.TEST", 1));
  // Stops here on an empty reply, before the offsets and the `size() - 4` below are used.
  ASSERT_GE(a.size(), 16u);
  EXPECT_EQ(a.substr(0, 2), "\x12\x34");
  EXPECT_EQ(ResponseCode(a), 0);
  EXPECT_EQ(AnswerCount(a), 1);
  // The explicit length is needed because the address contains zero bytes, at which a plain
  // literal would end.
  EXPECT_EQ(a.substr(a.size() - 4), std::string("\x7f\x00\x00\x07", 4));

  const std::string none = Ask(dns, DnsQuery(1, "box.test", 28));
  EXPECT_EQ(ResponseCode(none), 0);
  EXPECT_EQ(AnswerCount(none), 0);

  const std::string six = Ask(dns, DnsQuery(2, "six.test", 28));
  EXPECT_EQ(AnswerCount(six), 1);
  EXPECT_EQ(six.substr(six.size() - 16), std::string(15, '\0') + "\x01");

  EXPECT_EQ(ResponseCode(Ask(dns, DnsQuery(3, "other.test", 1))), 3);
  // Repeated names stay in the list, and "Box.TEST" appears in lower case. Names are recorded
  // before the reply is sent, so they are all present by now.
  EXPECT_EQ(dns.Asked(), (std::vector<std::string>{"box.test", "box.test", "six.test", "other.test"}));
}

}  // namespace
}  // namespace testsupport
