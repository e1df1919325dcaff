#include "ctl/settings.h"

#include <cstdlib>
#include <string_view>

#include "ctl/borrowed.h"
#include "storage/storage.h"

namespace ctl {
namespace {

constexpr std::string_view kDefaultUrl = "http://127.0.0.1:9090";
constexpr std::string_view kSecretVariable = "ZORVA_API_SECRET";
// What the store answers for a setting it does not hold.
constexpr std::string_view kNotFound = "not found";

// A setting as stored; its default when the store lacks it.
Outcome<std::string> stored(const util::Result<std::string>& read, std::string_view def) {
  if (read) return *read;
  if (read.error().message == kNotFound) return std::string(def);
  return Fail(kFailed, read.error().message);
}

}  // namespace

Outcome<api::Client> LoadClient(const Args& args) {
  if (args.Url) {
    if (util::Status valid = CheckBaseUrl(*args.Url); !valid) {
      return Fail(kUsage, "--url " + *args.Url + ": " + valid.error().message);
    }
  }
  api::Client client{std::string(kDefaultUrl), ""};
  auto store = storage::Client::OpenExisting();
  if (!store) return Fail(kFailed, store.error().message);
  if (*store) {
    auto url = stored((*store)->GetUrl(), kDefaultUrl);
    auto secret = stored((*store)->GetSecret(), "");
    (*store)->Close();
    if (!url) return std::unexpected(url.error());
    if (!secret) return std::unexpected(secret.error());
    client = api::Client{std::move(*url), std::move(*secret)};
  }
  if (args.Url) client.BaseURL = *args.Url;
  if (const char* secret = std::getenv(std::string(kSecretVariable).c_str())) client.Secret = secret;
  return client;
}

}  // namespace ctl
