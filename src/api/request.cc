#include "api/request.h"

#include <cstdlib>
#include <utility>

#include "api/http_proxy.h"
#include "url/url.h"

namespace api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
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
      AppendEscaped(out, c);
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
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string MethodWord(std::string_view method) {
  std::string word(method);
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] - 'A' + 'a');
  }
  return word;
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
  request.Url = client.BaseURL;
  request.Url += path;
  auto parsed = url::Parse(request.Url);
  if (!parsed) return std::unexpected(parsed.error());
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
