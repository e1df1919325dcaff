/*
 * Answers DNS queries over UDP from a fixed table, using one background thread. Start binds the
 * socket and makes a stop pipe, and the constructor launches Serve, which hands each datagram to
 * Answer and sends back whatever that returns. Answer reads the question, records its name and
 * builds the reply by hand in wire format. The recorded names are shared with callers under a
 * mutex, while the table is not changed once the thread runs. DnsQuery builds matching queries
 * without needing a server.
 */
#include "tests/support/dns_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kClassIn = 1;
constexpr int kNxDomain = 3;
constexpr int kFormErr = 1;

// DNS numbers are big-endian: 0x1234 goes out as 0x12, then 0x34.
void PutShort(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xff));
}

// The casts keep bytes of 0x80 and above from being sign-extended. The caller must ensure that `at
// + 1` is inside the string.
std::uint16_t GetShort(const std::string& in, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(in[at]) << 8) |
                                    static_cast<unsigned char>(in[at + 1]));
}

// The question's name from `at` on, lower case and dotted; `at` ends past
// it. Empty for a name that runs past the packet or uses compression, which
// no resolver puts in a question.
std::string ReadName(const std::string& packet, std::size_t& at) {
  std::string name;
  while (at < packet.size()) {
    // Each label is a length byte and its text, and a zero ends the name: 3 "box" 4 "test" 0 takes
    // ten bytes and gives "box.test".
    const std::size_t length = static_cast<unsigned char>(packet[at++]);
    // The root name becomes ".", which keeps the empty string free to mean a malformed name.
    if (length == 0) return name.empty() ? "." : name;
    // Labels hold at most 63 bytes; a compression pointer has the top two bits set, so it fails
    // this test too.
    if (length > 63 || at + length > packet.size()) return "";
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(packet[at + i])));
    }
    at += length;
  }
  return "";
}

}  // namespace

std::string DnsQuery(std::uint16_t id, const std::string& name, std::uint16_t type) {
  std::string out;
  PutShort(out, id);
  PutShort(out, 0x0100);  // a standard query, recursion desired
  // One question, then zero answer, authority and additional records.
  PutShort(out, 1);
  PutShort(out, 0);
  PutShort(out, 0);
  PutShort(out, 0);
  std::size_t start = 0;
  // For "box.test" the labels start at 0 and 4; then `start` becomes 9, past the size of 8, and
  // the loop ends. Letter case is kept, and the name should have no final dot.
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out.push_back(static_cast<char>(dot - start));
    out.append(name, start, dot - start);
    start = dot + 1;
  }
  out.push_back('\0');
  PutShort(out, type);
  PutShort(out, kClassIn);
  return out;
}

util::Result<std::unique_ptr<DnsServer>> DnsServer::Start(const std::string& address, int port,
                                                          std::map<std::string, Name> names) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return util::Fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<std::uint16_t>(port));
  // Accepts only a numeric IPv4 address; a host name is refused, not looked up.
  if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
    return util::Fail("not an IPv4 address: " + address);
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    return util::Fail("bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno));
  }
  // Reads back the port the kernel chose when `port` is 0.
  socklen_t length = sizeof bound;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return util::Fail(std::string("pipe: ") + std::strerror(errno));
  return std::unique_ptr<DnsServer>(new DnsServer(std::move(fd), ntohs(bound.sin_port), util::UniqueFd(ends[1]),
                                                  util::UniqueFd(ends[0]), std::move(names)));
}

// `thread_` is declared last, so the socket, pipe, table and mutex exist before Serve runs.
DnsServer::DnsServer(util::UniqueFd socket, int port, util::UniqueFd stop, util::UniqueFd stop_reader,
                     std::map<std::string, Name> names)
    : socket_(std::move(socket)),
      port_(port),
      stop_(std::move(stop)),
      stop_reader_(std::move(stop_reader)),
      names_(std::move(names)),
      thread_([this] { Serve(); }) {}

DnsServer::~DnsServer() {
  // Closing the write end wakes Serve's poll; joining before the members go keeps the thread from
  // using destroyed ones.
  stop_.Reset();
  thread_.join();
}

// Returns a copy made under the lock, as Serve's thread may be appending.
std::vector<std::string> DnsServer::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

void DnsServer::Serve() {
  for (;;) {
    pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {stop_reader_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    char buffer[512];
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    const ssize_t got = ::recvfrom(socket_.get(), buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&peer), &peer_length);
    // An empty datagram or a failed receive is dropped and the server carries on.
    if (got <= 0) continue;
    const std::string answer = Answer(std::string(buffer, static_cast<std::size_t>(got)));
    if (answer.empty()) continue;
    ::sendto(socket_.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer),
             peer_length);
  }
}

std::string DnsServer::Answer(const std::string& query) {
  // The header is 12 bytes, and the top bit of the third marks a response. Dropping responses also
  // avoids replying to another server's reply.
  if (query.size() < 12 || (query[2] & 0x80) != 0) return "";  // not a query
  std::string out = query.substr(0, 2);
  // Flags: a response, the opcode and recursion-desired bit echoed,
  // authoritative, recursion available.
  const auto flags = static_cast<std::uint16_t>(0x8400 | (GetShort(query, 2) & 0x7900) | 0x0080);
  std::size_t at = 12;
  const std::string name = GetShort(query, 4) == 1 ? ReadName(query, at) : "";
  // Four more bytes must follow the name, for type and class. Otherwise the reply is a bare
  // header: id, flags and four zero counts, 12 bytes in all, and the name is not recorded.
  if (name.empty() || at + 4 > query.size()) {
    PutShort(out, static_cast<std::uint16_t>(flags | kFormErr));
    out.append(8, '\0');
    return out;
  }
  const std::uint16_t type = GetShort(query, at);
  // Copied as sent, so the reply keeps the asker's letter case although the lookup uses lower
  // case.
  const std::string question = query.substr(12, at + 4 - 12);
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(name);
  }
  const auto known = names_.find(name);
  std::vector<std::string> records;
  int family = AF_INET;
  if (known != names_.end() && type == kTypeA) records = known->second.ipv4;
  if (known != names_.end() && type == kTypeAaaa) {
    records = known->second.ipv6;
    family = AF_INET6;
  }

  // Only an unknown name gets NXDOMAIN; a known one without records of this type gets code 0. With
  // query flags 0x0100 the results are 0x8583 and 0x8580.
  PutShort(out, static_cast<std::uint16_t>(flags | (known == names_.end() ? kNxDomain : 0)));
  PutShort(out, 1);
  PutShort(out, static_cast<std::uint16_t>(records.size()));
  PutShort(out, 0);
  PutShort(out, 0);
  out += question;
  for (const std::string& record : records) {
    unsigned char bytes[16];
    if (::inet_pton(family, record.c_str(), bytes) != 1) continue;
    const std::size_t length = family == AF_INET ? 4 : 16;
    // The top two bits mark a pointer and the rest is the offset, 12, where the question's name
    // starts right after the header.
    PutShort(out, 0xc00c);  // the name: a pointer to the question's
    PutShort(out, type);
    PutShort(out, kClassIn);
    // The time to live is 32 bits wide, so this is its upper half.
    PutShort(out, 0);
    PutShort(out, 60);  // time to live, seconds
    PutShort(out, static_cast<std::uint16_t>(length));
    out.append(reinterpret_cast<const char*>(bytes), length);
  }
  return out;
}

}  // namespace testsupport
