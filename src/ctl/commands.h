#pragma once

#include "api/client.h"
#include "ctl/args.h"
#include "ctl/exit.h"

namespace ctl {

// The commands, one each.
[[nodiscard]] Fallible<void> ConnectionStatus(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Mode(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> GroupList(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Members(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Select(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Test(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Best(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Traffic(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Log(const Args& args, const api::Client& client);
[[nodiscard]] Fallible<void> Watch(const Args& args, const api::Client& client);

/// `settings [url URL | secret]`: needs no daemon, so no client.
[[nodiscard]] Fallible<void> Settings(const Args& args);

}  // namespace ctl
