#include "api/transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "api/ca_certificates.h"
#include "util/ascii.h"
#include "util/malloc_policy.h"

namespace api {
namespace {

constexpr long kMaxRedirects = 29;  // 30 requests in one chain at most
constexpr long kIdleConnectionSeconds = 90;
constexpr long kKeepAliveSeconds = 30;
constexpr long kReceiveBufferBytes = 64 * 1024;

// Whether the header line `line` is of the field `name`.
bool HasName(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         util::EqualsIgnoringAsciiCase(line.substr(0, name.size()), name);
}

// Gives `body` room for `needed` bytes: at least double what it had, so
// that a body of unknown length is copied a few times only, and never more
// than the largest body and its padding. Reserving in a fresh string takes
// the capacity asked for exactly, where growing the string itself would
// round it up to a doubling, past the limit.
void Grow(std::string& body, std::size_t needed) {
  std::size_t target = std::max(needed, 2 * body.capacity());
  target = std::max(std::min(target, kAnswerMax + kBodyPadding), needed);
  std::string bigger;
  bigger.reserve(target);
  bigger.append(body);
  body.swap(bigger);
}

// Asks for huge pages under a big body's buffer, which the body will fill:
// a 3.5 MB listing written into fresh small pages takes some 850 faults,
// the better part of a millisecond of the start-up, where the huge page
// inside it takes one. Without them (a kernel that has none, or gives them
// to no one) the pages come one fault at a time, as before.
void AskForHugePages(std::string& body) {
  if (body.capacity() < util::kBigBlockBytes) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(body.data());
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + body.capacity()) & ~(page - 1);
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Room for the whole body as announced, and its padding, at once: the body
// then arrives without being copied as it grows. A length past the limit
// is refused before any of the body is read: false.
bool ReserveBody(Transfer& t) {
  curl_off_t length = -1;
  curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length > static_cast<curl_off_t>(kAnswerMax)) {
    t.too_large = true;
    return false;
  }
  if (length > 0) {
    Grow(t.body, static_cast<std::size_t>(length) + kBodyPadding);
    AskForHugePages(t.body);
  }
  return true;
}

// How curl names the peer at `address` in its messages.
std::string PeerName(const curl_sockaddr& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address.family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    port = ntohs(in6.sin6_port);
  } else if (address.family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.addr);
    ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
    port = ntohs(in.sin_port);
  }
  return std::string(host) + " port " + std::to_string(port);
}

// Opens the socket of a new connection, as curl would, and notes it: its
// standing tells when the TLS handshake begins.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0 || purpose != CURLSOCKTYPE_IPCXN) return socket < 0 ? CURL_SOCKET_BAD : socket;
  struct stat st{};
  ::fstat(socket, &st);
  static_cast<Transfer*>(user)->opening.attempts.push_back({socket, st.st_ino, PeerName(*address)});
  return socket;
}

// The connection stands and whatever handshake it needed is done.
int OnReady(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->opening.ready = true;
  return CURL_PREREQFUNC_OK;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (t.headers_done) return length;  // trailers
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new answer of the chain begins; what came before was interim.
    t.location = false;
    t.body.clear();
  } else if (HasName(line, "location")) {
    t.location = true;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &code);
    const bool redirect = code >= 300 && code < 400 && t.location;
    // curl follows it: the next request opens its connection on its own clock.
    if (redirect && t.watch) t.watch->Add(t.id, t.opening);
    if (!redirect && !(code >= 100 && code < 200)) {
      t.headers_done = true;
      t.status = code;
      if (!t.stream && !ReserveBody(t)) return 0;  // curl ends the transfer
      if (t.stream) {
        std::lock_guard lock(t.stream->mu);
        t.stream->open = true;
        t.stream->status = code;
        t.stream->changed.notify_all();
      }
    }
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (!t.stream) {
    const std::size_t held = t.body.size();
    if (length > kAnswerMax - held) {
      t.too_large = true;
      return 0;  // curl ends the transfer
    }
    if (t.body.capacity() < held + length + kBodyPadding) Grow(t.body, held + length + kBodyPadding);
    t.body.append(data, length);
    return length;
  }
  StreamShared& s = *t.stream;
  std::lock_guard lock(s.mu);
  std::size_t waiting = s.data.size() - s.head;
  if (waiting > 0 && waiting + length > kStreamBufferBytes) {
    s.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again on resume
  }
  if (s.head > 0 && s.head * 2 >= s.data.size()) {
    s.data.erase(0, s.head);
    s.head = 0;
  }
  s.data.append(data, length);
  s.open = true;
  s.changed.notify_all();
  return length;
}

}  // namespace

std::string Transfer::Cause(CURLcode code) const {
  // curl 7.88 refuses a header line past its 100 KiB as out of memory,
  // with no words of its own; after the request went out and before the
  // answer's headers ended, that is what it was.
  if (code == CURLE_OUT_OF_MEMORY && opening.ready && !headers_done) {
    return std::string(kHeaderTooLargeCause);
  }
  return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
}

bool Transfer::OutOfTime(CURLcode code) const {
  if (code != CURLE_OPERATION_TIMEDOUT || !request.MaxTime) return false;
  // curl's connect limit ends a transfer with the same code, so the time
  // taken decides.
  curl_off_t took_us = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_TOTAL_TIME_T, &took_us);
  return took_us >= std::chrono::microseconds(*request.MaxTime).count();
}

std::string OutOfTimeCause(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string seconds = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    seconds += "." + fraction;
  }
  return "no whole answer within " + seconds + " s";
}

std::string TooLargeCause() {
  return "answer larger than " + std::to_string(kAnswerMax >> 20) + " MiB";
}

std::string UserAgent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

bool Configure(Transfer& t, const std::string& user_agent) {
  CURL* easy = t.easy.get();
  const Request& r = t.request;
  if (!t.headers.Append("Authorization: " + r.Authorization) || !t.headers.Append("Expect:")) {
    return false;
  }
  if (r.Body && !t.headers.Append("Content-Type: application/json")) return false;

  curl_easy_setopt(easy, CURLOPT_URL, r.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, CurlConnectLimitMs());
  if (r.MaxTime) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(r.MaxTime->count(), 1)));
  // An address given as such has no second family to try, but curl still
  // wakes when the wait for one would have ended, 200 ms into every
  // connection, and then walks every transfer of the loop: a thousand probes
  // took tens of thousands of needless polls that way.
  if (r.Descriptors == 1) curl_easy_setopt(easy, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, CurlConnectLimitMs());
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  // Lets a stream that stays quiet for hours notice a peer that vanished;
  // a live connection is never cut.
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  // A large receive buffer for large answers; a probe's answer is small,
  // and a thousand of them at once would each hold one.
  if (!r.Ctx || t.stream) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // A custom Authorization header is dropped when a redirect leaves the
  // host (CURLOPT_UNRESTRICTED_AUTH stays off).
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const auto& ca = SystemCaCertificates(); ca) {
    if (!ca->File.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca->File.c_str());
    if (!ca->Dir.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, ca->Dir.c_str());
  }
  // An empty proxy also stops curl from reading the environment itself.
  curl_easy_setopt(easy, CURLOPT_PROXY, r.Proxy.c_str());
  if (!r.NoProxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, r.NoProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  if (r.Method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.Method.c_str());
  if (r.Body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.Body->data());
  }
  return true;
}

namespace {

// Hands the outcome to whoever waits for it. `failure` is set when no
// answer arrived; `broken` when the body broke off after the headers.
void Complete(std::unique_ptr<Transfer> transfer, std::optional<util::Error> failure,
              std::optional<util::Error> broken) {
  Transfer& t = *transfer;
  if (t.stream) {
    StreamShared& s = *t.stream;
    std::lock_guard lock(s.mu);
    s.ended = true;
    s.failure = failure ? std::move(failure) : std::move(broken);
    s.changed.notify_all();
    return;
  }
  if (failure) {
    t.done(std::unexpected(std::move(*failure)));
    return;
  }
  // The body grew with room for its padding, so this moves nothing.
  t.done(Answer{t.status, model::PaddedText(std::move(t.body)), std::move(broken), std::move(t.request.ShownUrl)});
}

}  // namespace

void EndWithoutAnswer(std::unique_ptr<Transfer> transfer, util::Error failure) {
  Complete(std::move(transfer), std::move(failure), std::nullopt);
}

void EndWithAnswer(std::unique_ptr<Transfer> transfer, std::optional<util::Error> broken) {
  Complete(std::move(transfer), std::nullopt, std::move(broken));
}

}  // namespace api
