#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace api {

/// Which HTTP proxy, if any, a request goes through.
struct ProxyChoice {
  std::string Proxy;    // empty: connect directly
  std::string NoProxy;  // hosts that bypass Proxy, as the environment lists them
};

/// Reads one environment variable; null when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

/// The proxy for a request to `scheme`://`host_name` (without port or IPv6
/// brackets), from HTTP_PROXY / HTTPS_PROXY / NO_PROXY
/// or their lower-case forms. The daemon on localhost or a loopback
/// address is always reached directly.
[[nodiscard]] ProxyChoice ChooseProxy(std::string_view scheme, std::string_view host_name,
                                      const EnvLookup& env);

/// True for a numeric IPv4 or IPv6 address.
[[nodiscard]] bool IsIpAddress(std::string_view name);

/// True for "localhost" (any letter case) and loopback IP addresses.
[[nodiscard]] bool IsLoopbackHost(std::string_view name);

}  // namespace api
