#pragma once

// The requests of the commands, each failure given its exit status: no
// answer or a refused GET is the connection failing (3), a refused change
// or an answer that does not decode is 1.

#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "ctl/exit.h"
#include "model/padded_text.h"
#include "model/type.h"

namespace ctl {

/// The listing with the answer it was read from.
struct Listing {
  std::shared_ptr<const model::PaddedText> Body;
  model::Proxies Proxies;
};

/// `url` as failure texts show it, a password as "***"; a text that does
/// not parse shown only when it holds no "@".
[[nodiscard]] std::string ShownUrl(std::string_view url);

/// `message` with the credentials shown as "***": the password of `url`'s
/// user information wherever it stands as in a URL (":password@"), also
/// when `url` does not parse (a parse failure quotes the text as it was
/// written), and the secret wherever it stands, as a daemon may quote a
/// request's header back. A secret shorter than four bytes is left as it
/// is: hiding it would leave the text unreadable.
[[nodiscard]] std::string HideCredentials(std::string_view message, std::string_view url,
                                          std::string_view secret = {});

/// GET /proxies. A listing that does not decode fails with
/// `undecodable`: 3 where it is the connection check, else 1. The listing
/// stays until the process ends (a later call replaces it): a run reads it
/// once and exits without freeing it, since freeing megabytes of records
/// just before the exit is time spent for nothing.
[[nodiscard]] Fallible<const Listing*> GetListing(const api::Client& client, int undecodable = kFailed);

/// GET /configs; a configuration without a mode fails.
[[nodiscard]] Fallible<model::ProxyMode> GetMode(const api::Client& client);

/// Whether the daemon refused the request's secret (401 or 403): a wrong
/// secret is no refused change but no daemon to talk to.
[[nodiscard]] bool RefusesTheSecret(const util::Error& error);

/// A change's outcome, sent with `method`: no answer or a refused secret
/// is 3, named with its URL; another refusal or a broken request is 1.
[[nodiscard]] Fallible<void> Changed(std::string_view method, const util::Status& sent);

/// The group of that name (GLOBAL whatever its type), or the usage failure
/// naming it.
[[nodiscard]] Fallible<const model::Proxy*> FindGroup(const model::ProxyMap& proxies, std::string_view name);

}  // namespace ctl
