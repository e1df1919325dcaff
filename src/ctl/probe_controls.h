#pragma once

#include <cstddef>

#include "api/latency_probes.h"
#include "ctl/args.h"
#include "ctl/exit.h"

namespace ctl {

/// How a test's probes go as the command line asks: --parallel (else the
/// command's own bound), --timeout (else the interactive test's), and
/// --probe-url (else ZORVA_PROBE_URL or the built-in address), which must be
/// an http or https URL; a refused one is a usage error.
[[nodiscard]] Fallible<api::ProbeOptions> ProbeControls(const Args& args);

/// The most requests the command of `args` keeps in flight, for the HTTP
/// layer's set-up: its probes' bound, else the layer's own.
[[nodiscard]] std::size_t InFlightAtMost(const Args& args);

/// Whether `text` is an http or https URL with a host: the only kind of
/// address the daemon can measure a proxy by.
[[nodiscard]] bool IsProbeUrl(std::string_view text);

}  // namespace ctl
