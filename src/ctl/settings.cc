#include "ctl/settings.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "ctl/command_table.h"
#include "ctl/daemon.h"
#include "storage/settings.h"
#include "storage/snapshot.h"
#include "url/base_url.h"

namespace ctl {
namespace {

constexpr std::string_view kSecretVariable = "ZORVA_API_SECRET";
constexpr std::chrono::milliseconds kDefaultMaxTime = std::chrono::seconds(60);
// A --url that parses but is not shaped like a base URL, in the words the
// settings screen uses for it.
constexpr std::string_view kUnknownUrlType = "Unknown url type.";

// A --url the settings screen would refuse is a usage error; its password
// is not repeated.
Fallible<void> checkUrl(const std::string& text) {
  const auto why = RefusedUrl(text);
  if (!why) return {};
  return Fail(kUsage, HideCredentials("--url " + text + ": " + *why, text));
}

}  // namespace

std::optional<std::string> RefusedUrl(const std::string& text) {
  const auto shape = url::CheckBaseUrl(text);
  if (shape && *shape == url::BaseUrlShape::Matches) return std::nullopt;
  return shape ? std::string(kUnknownUrlType) : shape.error().message;
}

Fallible<api::Client> LoadClient(const Args& args) {
  if (args.Url) TRY(checkUrl(*args.Url));
  auto read = storage::ReadSnapshot();
  if (!read) return Fail(kFailed, read.error().message);
  const storage::Snapshot stored = std::move(*read).value_or(storage::Snapshot{});
  api::Client client{stored.Url.value_or(std::string(storage::kDefaultUrl)),
                     stored.Secret.value_or(std::string(storage::kDefaultSecret))};
  if (args.Url) client.BaseURL = *args.Url;
  // A daemon that takes a request and never answers would hold a timer's
  // run for ever, and the next run would pile on top. The live streams,
  // which take no --max-time, are meant to run on.
  const Command* command = FindCommand(args.Command);
  const Option* max_time = FindOption("--max-time");
  if (command != nullptr && max_time != nullptr && Takes(*command, *max_time)) {
    client.MaxTime = args.MaxTime.value_or(kDefaultMaxTime);
  }
  if (const char* secret = std::getenv(std::string(kSecretVariable).c_str())) client.Secret = secret;
  return client;
}

}  // namespace ctl
