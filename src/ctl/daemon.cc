#include "ctl/daemon.h"

#include <optional>

#include "api/answer.h"
#include "api/request.h"
#include "api/round_trip.h"
#include "ctl/suggest.h"
#include "model/groups.h"
#include "url/outgoing.h"

namespace ctl {
namespace {

constexpr std::string_view kNoMode = "the daemon's configuration carries no mode";
constexpr std::size_t kShortestHiddenSecret = 4;

// `text` with every `what` in it replaced by `with`.
std::string replaced(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t found = text.find(what, from);
    out += text.substr(from, found - from);
    if (found == std::string_view::npos) return out;
    out += with;
    from = found + what.size();
  }
}

// The failure of a GET that got no answer, an answer outside 200-299, or
// a request that could not be made: the URL (redacted as transport
// failures redact it) and the cause.
Failure noDaemon(const api::Client& client, std::string_view path, const util::Error& error) {
  switch (error.kind) {
    case util::ErrorKind::NoAnswer: return Failure{kNoDaemon, error.message};
    case util::ErrorKind::Refused: return Failure{kNoDaemon, api::RequestFailureText("GET", error.url, error.message)};
    default: break;
  }
  const std::string url = ShownUrl(client.BaseURL + std::string(path));
  return Failure{kNoDaemon, api::RequestFailureText("GET", url, error.message)};
}

// GET `path` answered with a success status.
Fallible<api::Answer> get(const api::Client& client, std::string_view path) {
  auto answer = api::RoundTrip(client, "GET", path);
  if (!answer) return std::unexpected(noDaemon(client, path, answer.error()));
  if (util::Status ok = api::CheckStatus(*answer); !ok) return std::unexpected(noDaemon(client, path, ok.error()));
  return std::move(*answer);
}

}  // namespace

std::string ShownUrl(std::string_view url) {
  if (auto outgoing = url::WriteOutgoing(url)) return std::move(outgoing->Shown);
  return url.find('@') == std::string_view::npos ? std::string(url) : std::string("***");
}

std::string HideCredentials(std::string_view message, std::string_view url, std::string_view secret) {
  std::string out = std::string(message);
  if (secret.size() >= kShortestHiddenSecret) out = replaced(out, secret, "***");
  // The user information ends at the authority's last "@"; the password
  // starts after its first ":".
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return out;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  const std::size_t colon = authority.substr(0, at).find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos || colon + 1 == at) return out;
  return replaced(out, ":" + std::string(authority.substr(colon + 1, at - colon - 1)) + "@", ":***@");
}

Fallible<const Listing*> GetListing(const api::Client& client, int undecodable) {
  constexpr std::string_view kPath = "/proxies";
  api::Answer answer = TRY(get(client, kPath));
  std::optional<util::Error> broke = std::move(answer.BodyError);
  auto body = std::make_shared<const model::PaddedText>(std::move(answer.Body));
  auto proxies = model::DecodeProxies(body);
  if (!proxies) {
    // A body that broke off part way is the failure, whatever its decoding.
    if (broke) return Fail(kFailed, broke->message);
    if (undecodable == kNoDaemon) return std::unexpected(noDaemon(client, kPath, proxies.error()));
    return Fail(undecodable, proxies.error().message);
  }
  // Held for the rest of the run: the program leaves by _exit, which frees
  // nothing block by block.
  static std::optional<Listing> held;
  held.emplace(std::move(body), std::move(*proxies));
  return &*held;
}

Fallible<model::ProxyMode> GetMode(const api::Client& client) {
  api::Answer answer = TRY(get(client, "/configs"));
  auto config = api::DecodeBody(answer, model::DecodeConfig);
  if (!config) return Fail(kFailed, config.error().message);
  if (!config->Mode) return Fail(kFailed, std::string(kNoMode));
  return *config->Mode;
}

bool RefusesTheSecret(const util::Error& error) {
  return error.kind == util::ErrorKind::Refused && (error.status == 401 || error.status == 403);
}

Fallible<void> Changed(std::string_view method, const util::Status& sent) {
  if (sent) return {};
  const util::Error& error = sent.error();
  // No answer at all: the daemon is not there to refuse anything.
  if (error.kind == util::ErrorKind::NoAnswer) return Fail(kNoDaemon, error.message);
  if (RefusesTheSecret(error)) return Fail(kNoDaemon, api::RequestFailureText(method, error.url, error.message));
  return Fail(kFailed, error.message);
}

Fallible<const model::Proxy*> FindGroup(const model::ProxyMap& proxies, std::string_view name) {
  const model::Proxy* group = proxies.Find(name);
  if (group == nullptr || !model::IsGroup(name, *group, model::GlobalGroup::Kept)) {
    std::vector<std::string_view> groups;
    for (const auto* entry : model::Groups(proxies, model::GlobalGroup::Kept)) groups.push_back(entry->first);
    return std::unexpected(WithSuggestions({kUsage, "no group " + Quoted(name)}, groups, name));
  }
  return group;
}

}  // namespace ctl
