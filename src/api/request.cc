/*
 * Turns a client's fields, a method and a path into a request ready to send, and words the
 * failures of such requests. MakeRequest parses the joined URL, then checks the secret, then
 * chooses the proxy; the first failure ends it. Names and query values must be encoded before they
 * go into the path, which is appended as given. Nothing is cached here: the environment is
 * consulted anew on each call.
 */
#include "api/request.h"

#include <cstdlib>
#include <utility>

#include "api/client.h"
#include "api/http_proxy.h"
#include "url/outgoing.h"
#include "util/ascii.h"

namespace api {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ProbeUrl() {
  const char* custom = std::getenv("ZORVA_PROBE_URL");
  // A variable set to nothing counts as unset.
  if (custom != nullptr && *custom != '\0') return custom;
  return std::string(kProbeUrl);
}

std::string EscapeSegment(std::string_view name) {
  std::string out;
  // An escaped byte takes three characters, so this is the longest the result can get.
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
      // Here "a b" becomes "a+b", where EscapeSegment gives "a%20b"; a literal '+' is escaped
      // below and so stays distinct from a space.
      out += '+';
    } else {
      util::AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string MethodWord(std::string_view method) {
  // front() and substr(1) need at least one character.
  if (method.empty()) return {};
  return method.front() + util::ToLowerAscii(method.substr(1));
}

util::Result<std::string> AuthorizationValue(std::string_view secret) {
  // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and get refused as control
  // characters.
  for (unsigned char c : secret) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return util::Fail("invalid header field value for \"Authorization\"");
    }
  }
  std::string value = "Bearer ";
  value += secret;
  // Trimming covers the whole value: a secret of blanks alone leaves just "Bearer".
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
  url::Outgoing outgoing = TRY(url::WriteOutgoing(typed));
  request.Url = std::move(outgoing.Url);
  request.ShownUrl = std::move(outgoing.Shown);
  request.Authorization = TRY(AuthorizationValue(client.Secret));
  request.Body = std::move(body);
  request.Ctx = std::move(ctx);
  request.MaxTime = client.MaxTime;
  ProxyChoice proxy = ChooseProxy(outgoing.Scheme, outgoing.HostName,
                                  [](const char* name) { return std::getenv(name); });
  // Must come before the move below, which takes the proxy text this test reads.
  request.Descriptors = proxy.Proxy.empty() && IsIpAddress(outgoing.HostName) ? 1 : 2;
  request.Proxy = std::move(proxy.Proxy);
  request.NoProxy = std::move(proxy.NoProxy);
  return request;
}

std::string RequestFailureText(std::string_view method, std::string_view shown_url, std::string_view cause) {
  std::string text = MethodWord(method);
  text += " \"";
  text += shown_url;
  text += "\": ";
  text += cause;
  return text;
}

util::Error TransportError(const Request& request, std::string_view cause, util::ErrorKind kind) {
  // Takes ShownUrl rather than Url, which keeps a password out of the message.
  return util::Error{RequestFailureText(request.Method, request.ShownUrl, cause), kind};
}

}  // namespace api
