/*
 * Terminates TLS on a loopback port and relays the decrypted bytes to and from a plain TCP port.
 * Start builds the context, listener and stop pipe, then the constructor launches Accept on its
 * own thread, which gives each client a thread running Carry. Those threads share the context, the
 * read end of the pipe and two counters under a mutex. Closing the write end wakes each thread
 * waiting in poll, and the destructor then joins them.
 */
#include "tests/static/tls_front.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace staticbuild {

// Owns the OpenSSL context for as long as the front lives. SSL_CTX_free accepts null, so a failed
// SSL_CTX_new needs no special case.
struct TlsFront::Context {
  SSL_CTX* ctx = nullptr;
  ~Context() { SSL_CTX_free(ctx); }
};

namespace {

std::string OpenSslError(const std::string& what) {
  char text[256] = "unknown error";
  // Takes the oldest entry off this thread's error queue; with an empty queue the default text
  // stays.
  if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

// Failure comes back as an empty descriptor, which keeps Carry's relay loop from running.
util::UniqueFd Connect(int port) {
  util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return {};
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take only part: of 16384 bytes, 10000 may go, leaving 6384 for the next round.
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

util::Result<std::unique_ptr<TlsFront>> TlsFront::Start(const std::string& cert_file,
                                                        const std::string& key_file, int target_port) {
  auto context = std::make_unique<Context>();
  context->ctx = SSL_CTX_new(TLS_server_method());
  if (context->ctx == nullptr) return util::Fail(OpenSslError("SSL_CTX_new"));
  // The certificate is loaded before the key so that loading the key also checks that the two
  // belong together.
  if (SSL_CTX_use_certificate_chain_file(context->ctx, cert_file.c_str()) != 1) {
    return util::Fail(OpenSslError(cert_file));
  }
  if (SSL_CTX_use_PrivateKey_file(context->ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return util::Fail(OpenSslError(key_file));
  }
  util::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays zero, so bind picks a free one and getsockname writes it back into `address`.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), 64) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return util::Fail(std::string("listen: ") + std::strerror(errno));
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return util::Fail(std::string("pipe: ") + std::strerror(errno));
  return std::unique_ptr<TlsFront>(new TlsFront(std::move(context), std::move(listener), ntohs(address.sin_port),
                                                target_port, util::UniqueFd(ends[1]), util::UniqueFd(ends[0])));
}

// The thread starts in the last initializer because `acceptor_` is declared last; Accept may use
// every other member at once.
TlsFront::TlsFront(std::unique_ptr<Context> context, util::UniqueFd listener, int port, int target_port,
                   util::UniqueFd stop, util::UniqueFd stop_reader)
    : context_(std::move(context)),
      listener_(std::move(listener)),
      port_(port),
      target_port_(target_port),
      stop_(std::move(stop)),
      stop_reader_(std::move(stop_reader)),
      acceptor_([this] { Accept(); }) {}

TlsFront::~TlsFront() {
  // Nothing is ever written to the pipe: closing this end is the signal, and it stays visible to
  // every poller. The acceptor is joined first, since it may still be adding to `connections_`.
  stop_.Reset();
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
}

int TlsFront::Handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

int TlsFront::FailedHandshakes() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void TlsFront::Accept() {
  for (;;) {
    pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {stop_reader_.get(), POLLIN, 0}};
    // After an interruption both `revents` are still zero, so the loop simply polls again.
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    // Tests for any event, because a closed write end shows up as a hang-up rather than as
    // readable data.
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    util::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    // A client that connects and says nothing must not hold the front up.
    const timeval patience{10, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // Only this thread adds to the list, and the destructor reads it once
    // this thread has ended.
    connections_.emplace_back([this, fd = std::move(client)]() mutable { Carry(std::move(fd)); });
  }
}

void TlsFront::Carry(util::UniqueFd client) {
  SSL* ssl = SSL_new(context_->ctx);
  // The SSL object does not take ownership of the descriptor; `client` closes it when this
  // function returns.
  SSL_set_fd(ssl, client.get());
  const bool shook = SSL_accept(ssl) == 1;
  {
    std::lock_guard lock(mutex_);
    // Counted before the upstream connection is tried, so a handshake counts even if the target
    // port refuses.
    ++(shook ? handshakes_ : failed_);
  }
  util::UniqueFd upstream = shook ? Connect(target_port_) : util::UniqueFd();
  char buffer[16384];
  while (upstream) {
    // Bytes OpenSSL has already decrypted are not on the socket any more.
    const bool buffered = SSL_pending(ssl) > 0;
    pollfd watched[3] = {{client.get(), POLLIN, 0}, {upstream.get(), POLLIN, 0}, {stop_reader_.get(), POLLIN, 0}};
    // With decrypted bytes waiting, poll could sleep while the client awaits its reply. Skipping
    // it leaves all `revents` at zero, so only the client-to-upstream branch runs this round.
    if (!buffered && ::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[2].revents != 0) break;
    if (buffered || watched[0].revents != 0) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0 || !WriteAll(upstream.get(), buffer, static_cast<std::size_t>(got))) break;
    }
    if (watched[1].revents != 0) {
      const ssize_t got = ::read(upstream.get(), buffer, sizeof buffer);
      // No loop as in WriteAll: on a blocking socket, SSL_write by default returns success only
      // once everything is written.
      if (got <= 0 || SSL_write(ssl, buffer, static_cast<int>(got)) <= 0) break;
    }
  }
  // Sends the closing alert without waiting for the peer's; it is valid only after a completed
  // handshake.
  if (shook) SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace staticbuild
