/*
 * Settles which certificate file and directory https transfers use: the environment's file wins,
 * otherwise the first readable bundle of a list, and the environment's directory goes along with
 * either. SystemCaCertificates runs that search once and keeps its result, a failure included, for
 * the life of the process.
 */
#include "api/ca_certificates.h"

#include <unistd.h>

#include <cstdlib>

#include "util/ascii.h"

namespace api {

util::Result<CaCertificates> FindCaCertificates(const char* file, const char* dir,
                                                std::span<const std::string_view> bundles) {
  CaCertificates found;
  if (dir != nullptr && *dir != '\0') found.Dir = dir;
  if (file != nullptr && *file != '\0') {
    found.File = file;
    return found;
  }
  std::string tried;
  for (std::string_view bundle : bundles) {
    const std::string path(bundle);
    if (::access(path.c_str(), R_OK) == 0) {
      found.File = path;
      return found;
    }
    tried += tried.empty() ? path : ", " + path;
  }
  // Reached only when no bundle could be read; a directory alone is then enough, and File stays
  // empty.
  if (!found.Dir.empty()) return found;
  return util::Fail("no CA certificates: tried " + tried + " (SSL_CERT_FILE and SSL_CERT_DIR unset)");
}

const util::Result<CaCertificates>& SystemCaCertificates() {
  // Never destroyed: the loops may still start a transfer while the
  // process ends, and they read it then.
  static const auto* const found = new util::Result<CaCertificates>(
      FindCaCertificates(std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"), kCaBundlePaths));
  return *found;
}

bool IsHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  return url.size() >= kScheme.size() && util::EqualsIgnoringAsciiCase(url.substr(0, kScheme.size()), kScheme);
}

}  // namespace api
