/*
 * Checks the certificate search against a temporary directory with one existing bundle and one
 * missing path, and the scheme test against a few literal URLs. The environment's values are
 * passed in as arguments, so the process's own variables play no part.
 */
#include "api/ca_certificates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace api {
namespace {

TEST(CaCertificates, EnvironmentFirstThenTheFirstBundleThatExists) {
  std::string dir = testing::TempDir() + "ca_XXXXXX";
  // mkdtemp replaces the X's in place, so paths below the directory can be built only after this
  // call.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string missing = dir + "/missing.crt", present = dir + "/present.pem";
  std::ofstream(present) << "-----BEGIN CERTIFICATE-----\n";
  // The missing path stands first, so a search that finds the second has stepped over it.
  const std::string_view bundles[] = {missing, present};

  struct Case {
    const char* file;
    const char* dir;
    std::string want_file;
    std::string want_dir;
  };
  const Case cases[] = {
      {nullptr, nullptr, present, ""},
      {"", "", present, ""},                         // empty is unset
      {"/given.crt", nullptr, "/given.crt", ""},     // taken as given, as OpenSSL does
      {nullptr, "/certs", present, "/certs"},
      {"/given.crt", "/certs", "/given.crt", "/certs"},
  };
  for (const Case& c : cases) {
    auto found = FindCaCertificates(c.file, c.dir, bundles);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->File, c.want_file);
    EXPECT_EQ(found->Dir, c.want_dir);
  }

  // A directory alone will do; nothing at all names every path tried.
  const std::string missing_pem = missing + ".pem";
  const std::string_view none[] = {missing, missing_pem};
  auto only_dir = FindCaCertificates(nullptr, "/certs", none);
  ASSERT_TRUE(only_dir);
  EXPECT_EQ(only_dir->File, "");
  auto nothing = FindCaCertificates(nullptr, nullptr, none);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "no CA certificates: tried " + missing + ", " + missing +
                                         ".pem (SSL_CERT_FILE and SSL_CERT_DIR unset)");
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(present.c_str());
  ::rmdir(dir.c_str());
}

TEST(CaCertificates, HttpsByScheme) {
  EXPECT_TRUE(IsHttps("https://a/"));
  EXPECT_TRUE(IsHttps("HTTPS://a/"));
  EXPECT_FALSE(IsHttps("http://a/"));
  // One character shorter than the scheme with its colon, so the length check already refuses it.
  EXPECT_FALSE(IsHttps("https"));
}

}  // namespace
}  // namespace api
