#pragma once

#include <cstddef>

#include "api/latency_probes.h"
#include "ctl/args.h"
#include "ctl/exit.h"

namespace ctl {

/// How many probes `test` and `best` keep in flight unless told: as many
/// as the interactive test.
inline constexpr std::size_t kTestParallel = 1000;

/// How a test's probes go as the command line asks: --parallel (else
/// `default_parallel`), --timeout (else the interactive test's), and
/// --probe-url (else ZORVA_PROBE_URL or the built-in address), which must be
/// an http or https URL; a refused one is a usage error.
[[nodiscard]] Fallible<api::ProbeOptions> ProbeControls(const Args& args, std::size_t default_parallel);

/// Whether `text` is an http or https URL with a host: the only kind of
/// address the daemon can measure a proxy by.
[[nodiscard]] bool IsProbeUrl(std::string_view text);

}  // namespace ctl
