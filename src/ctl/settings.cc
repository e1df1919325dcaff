#include "ctl/settings.h"

#include <cstdlib>
#include <string_view>

#include "ctl/daemon.h"
#include "storage/settings.h"
#include "storage/storage.h"
#include "url/base_url.h"

namespace ctl {
namespace {

constexpr std::string_view kSecretVariable = "ZORVA_API_SECRET";
// A --url that parses but is not shaped like a base URL, in the words the
// settings screen uses for it.
constexpr std::string_view kUnknownUrlType = "Unknown url type.";

// A setting as stored; its default when the store lacks it.
Fallible<std::string> stored(const util::Result<std::string>& read, std::string_view def) {
  if (read) return *read;
  if (read.error().kind == util::ErrorKind::NotFound) return std::string(def);
  return Fail(kFailed, read.error().message);
}

// A --url the settings screen would refuse is a usage error; its password
// is not repeated.
Fallible<void> checkUrl(const std::string& text) {
  const auto shape = url::CheckBaseUrl(text);
  if (shape && *shape == url::BaseUrlShape::Matches) return {};
  const std::string why = shape ? std::string(kUnknownUrlType) : shape.error().message;
  return Fail(kUsage, HideCredentials("--url " + text + ": " + why, text));
}

}  // namespace

Fallible<api::Client> LoadClient(const Args& args) {
  if (args.Url) TRY(checkUrl(*args.Url));
  api::Client client{std::string(storage::kDefaultUrl), std::string(storage::kDefaultSecret)};
  auto store = storage::Client::OpenExisting();
  if (!store) return Fail(kFailed, store.error().message);
  if (*store) {
    auto url = stored((*store)->GetUrl(), storage::kDefaultUrl);
    auto secret = stored((*store)->GetSecret(), storage::kDefaultSecret);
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
