#pragma once

#include <optional>
#include <string>

#include "api/client.h"
#include "ctl/args.h"
#include "ctl/exit.h"

namespace ctl {

/// The connection record for this run: the stored URL and secret, read
/// without waiting for the settings editor's lock (the defaults when there
/// is no store, which is not created), the URL replaced by --url and the
/// secret by ZORVA_API_SECRET when set. Nothing is written to the store.
[[nodiscard]] Fallible<api::Client> LoadClient(const Args& args);

/// Why the settings screen would refuse `text` as the base URL, in its
/// words ("Unknown url type." or the parser's reason); none when it would
/// take it.
[[nodiscard]] std::optional<std::string> RefusedUrl(const std::string& text);

}  // namespace ctl
