#pragma once

// Where the certificates that vouch for https peers are found: the
// program brings no bundle of its own and the static build's TLS library
// knows no system's paths, so the usual ones are tried here.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"

namespace api {

/// A bundle file, a directory of certificates, or both; empty when not set.
struct CaCertificates {
  std::string File;
  std::string Dir;
};

// Debian's and OpenWrt's, Alpine's, Fedora's: tried in this order.
inline constexpr std::array<std::string_view, 3> kCaBundlePaths = {
    "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem", "/etc/pki/tls/certs/ca-bundle.crt"};

// SSL_CERT_FILE and SSL_CERT_DIR as given (`file`, `dir`; null or empty
// when unset); without SSL_CERT_FILE, the first of `bundles` that exists.
// Nothing at all is a failure that names what was tried.
[[nodiscard]] util::Result<CaCertificates> FindCaCertificates(const char* file, const char* dir,
                                                              std::span<const std::string_view> bundles);

// FindCaCertificates for this process's environment and the usual paths,
// looked up once.
[[nodiscard]] const util::Result<CaCertificates>& SystemCaCertificates();

// Whether `url` needs them: https, as curl reads the scheme.
[[nodiscard]] bool IsHttps(std::string_view url);

}  // namespace api
