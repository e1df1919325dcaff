#pragma once

#include "api/client.h"
#include "ctl/args.h"
#include "ctl/exit.h"

namespace ctl {

// The commands, one each.
[[nodiscard]] Outcome<void> Status(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Mode(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> GroupList(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Members(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Select(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Test(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Best(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Traffic(const Args& args, const api::Client& client);
[[nodiscard]] Outcome<void> Log(const Args& args, const api::Client& client);

}  // namespace ctl
