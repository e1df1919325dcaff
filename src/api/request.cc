#include "api/request.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "api/http_proxy.h"
#include "url/url.h"
#include "util/ascii.h"

namespace api {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// Whether `c` may stand raw in a URL's path: an unreserved byte, a
// sub-delimiter, ":", "@", "/", or the "%" of an escape (the parser has
// checked every escape before).
bool MayStandInPath(unsigned char c) {
  if (IsUnreserved(c)) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '@': case '/': case '%':
      return true;
  }
  return false;
}

// The URL as the daemon's peers send it: every byte of the path that may
// not stand raw there percent-encoded (a space as %20), escapes already
// written kept as they are. What precedes the path and follows it is left
// alone.
std::string EncodePath(std::string_view url) {
  std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  std::size_t path = url.find_first_of("/?#", authority + 3);
  if (path == std::string_view::npos || url[path] != '/') return std::string(url);
  std::size_t end = std::min(url.find_first_of("?#", path), url.size());
  std::string out(url.substr(0, path));
  for (unsigned char c : url.substr(path, end - path)) {
    if (MayStandInPath(c)) {
      out += static_cast<char>(c);
    } else {
      util::AppendPercentEscape(out, c);
    }
  }
  out += url.substr(end);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ProbeUrl() {
  const char* custom = std::getenv("ZORVA_PROBE_URL");
  if (custom != nullptr && *custom != '\0') return custom;
  return std::string(kProbeUrl);
}

std::string EscapeSegment(std::string_view name) {
  std::string out;
  out.reserve(name.size() * 3);
  for (unsigned char c : name) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      util::AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string FormEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      util::AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string MethodWord(std::string_view method) {
  if (method.empty()) return {};
  return method.front() + util::ToLowerAscii(method.substr(1));
}

std::string RedactUrl(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  start += 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  at += start;
  std::size_t colon = url.substr(start, at - start).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  colon += start;
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out += url.substr(at);
  return out;
}

util::Result<std::string> AuthorizationValue(std::string_view secret) {
  for (unsigned char c : secret) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return util::Fail("invalid header field value for \"Authorization\"");
    }
  }
  std::string value = "Bearer ";
  value += secret;
  std::string_view trimmed = value;
  while (!trimmed.empty() && IsBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

util::Result<Request> MakeRequest(const Client& client, std::string method, std::string_view path,
                                  std::optional<std::string> body, std::optional<Context> ctx) {
  Request request;
  request.Method = std::move(method);
  std::string typed = client.BaseURL;
  typed += path;
  // The text as typed is what must parse; its path is then written the way
  // it goes out, which is also the form failure texts show.
  auto parsed = url::Parse(typed);
  if (!parsed) return std::unexpected(parsed.error());
  request.Url = EncodePath(typed);
  auto authorization = AuthorizationValue(client.Secret);
  if (!authorization) return std::unexpected(authorization.error());
  request.Authorization = std::move(*authorization);
  request.Body = std::move(body);
  request.Ctx = std::move(ctx);
  std::string_view host = parsed->Host ? std::string_view(*parsed->Host) : std::string_view();
  ProxyChoice proxy =
      ChooseProxy(parsed->Scheme, host, [](const char* name) { return std::getenv(name); });
  request.Descriptors = proxy.Proxy.empty() && IsIpAddress(HostName(host)) ? 1 : 2;
  request.Proxy = std::move(proxy.Proxy);
  request.NoProxy = std::move(proxy.NoProxy);
  return request;
}

util::Error TransportError(const Request& request, std::string_view cause) {
  std::string text = MethodWord(request.Method);
  text += " \"";
  text += RedactUrl(request.Url);
  text += "\": ";
  text += cause;
  return util::Error{std::move(text)};
}

}  // namespace api
