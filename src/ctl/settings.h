#pragma once

#include "api/client.h"
#include "ctl/args.h"
#include "ctl/exit.h"

namespace ctl {

/// The connection record for this run: the stored URL and secret (the
/// defaults when there is no store, which is not created), the URL
/// replaced by --url and the secret by ZORVA_API_SECRET when set. Nothing
/// is written to the store.
[[nodiscard]] Fallible<api::Client> LoadClient(const Args& args);

}  // namespace ctl
