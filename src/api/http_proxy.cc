/*
 * Picks a request's proxy from the environment through a lookup the caller passes in. Loopback
 * hosts are settled first, before a variable is read; IsIpAddress and IsLoopbackHost parse names
 * as text and resolve nothing.
 */
#include "api/http_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "util/ascii.h"

namespace api {
namespace {

// The upper-case name wins over the lower-case one; an empty value counts
// as unset.
std::string FirstSet(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = env(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

bool IsIpAddress(std::string_view name) {
  std::string text(name);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool IsLoopbackHost(std::string_view name) {
  // A trailing dot marks a fully qualified name, so "localhost." counts too.
  if (name.ends_with('.')) name.remove_suffix(1);
  if (util::EqualsIgnoringAsciiCase(name, "localhost")) return true;
  std::string text(name);
  in_addr v4{};
  // In host order the top byte is the address's first number, so the whole block starting with 127
  // counts.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 address mapped into IPv6 lies in bytes 12 to 15, so byte 12 is its first number.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

ProxyChoice ChooseProxy(std::string_view scheme, std::string_view host_name, const EnvLookup& env) {
  if (IsLoopbackHost(host_name)) return {};
  ProxyChoice choice;
  choice.Proxy = util::EqualsIgnoringAsciiCase(scheme, "https") ? FirstSet(env, "HTTPS_PROXY", "https_proxy")
                                                   : FirstSet(env, "HTTP_PROXY", "http_proxy");
  if (!choice.Proxy.empty()) choice.NoProxy = FirstSet(env, "NO_PROXY", "no_proxy");
  return choice;
}

}  // namespace api
