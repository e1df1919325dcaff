#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/context.h"
#include "util/error.h"

namespace api {

struct Client;

/// The address by which the daemon measures a proxy's latency: an HTTPS
/// endpoint that answers 204 with an empty body.
inline constexpr std::string_view kProbeUrl = "https://www.gstatic.com/generate_204";

/// kProbeUrl, unless the environment variable ZORVA_PROBE_URL names another.
[[nodiscard]] std::string ProbeUrl();

/// One request of an operation, ready for the HTTP layer.
struct Request {
  std::string Method;               // "GET", "PUT" or "PATCH"
  std::string Url;                  // BaseURL, path and query
  std::string ShownUrl;             // Url as failure texts show it: a password as "***"
  std::string Authorization;        // the header's value
  std::optional<std::string> Body;  // a JSON body
  std::optional<Context> Ctx;       // set for the cancellable requests
  // The whole request's limit, from its start to the last byte of its
  // answer; none: no limit.
  std::optional<std::chrono::milliseconds> MaxTime = std::nullopt;
  std::string Proxy;                // empty: connect directly
  std::string NoProxy;              // hosts that bypass Proxy
  // Descriptors the transfer may hold at once: 1 for an IP address reached
  // directly; 2 when a name is resolved (curl's resolver takes a socket
  // pair, and two address families may be tried side by side) or a proxy
  // is used.
  long Descriptors = 2;
};

/// `name` percent-encoded so that it fills exactly one path segment.
[[nodiscard]] std::string EscapeSegment(std::string_view name);

/// The daemon's time limit on a latency probe, in milliseconds, that the
/// interactive latency test asks for.
inline constexpr std::int32_t kProbeTimeoutMs = 5000;

/// `text` form-encoded as a query name or value.
[[nodiscard]] std::string FormEncode(std::string_view text);

/// "Get" for "GET": the method as failure texts spell it.
[[nodiscard]] std::string MethodWord(std::string_view method);

/// The value of the Authorization header for `secret`, or a failure naming
/// the header (never showing the secret) when it holds a control character.
[[nodiscard]] util::Result<std::string> AuthorizationValue(std::string_view secret);

/// Builds the request of an operation from the client's current fields.
/// An unparsable URL or an unsendable secret fails here, before anything
/// is sent; the URL parser's failure is returned as it is.
[[nodiscard]] util::Result<Request> MakeRequest(const Client& client, std::string method,
                                                std::string_view path,
                                                std::optional<std::string> body = std::nullopt,
                                                std::optional<Context> ctx = std::nullopt);

/// `Get "<shown_url>": <cause>`: a failure text naming its request.
[[nodiscard]] std::string RequestFailureText(std::string_view method, std::string_view shown_url,
                                             std::string_view cause);

/// The failure of a request that got no answer (or whose answer broke off,
/// or whose context was cancelled, as `kind` says): `Get "<url>": <cause>`.
[[nodiscard]] util::Error TransportError(const Request& request, std::string_view cause,
                                         util::ErrorKind kind = util::ErrorKind::NoAnswer);

}  // namespace api
