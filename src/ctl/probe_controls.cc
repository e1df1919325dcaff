#include "ctl/probe_controls.h"

#include <cstdlib>
#include <string>

#include "api/http.h"
#include "api/request.h"
#include "ctl/command_table.h"
#include "ctl/daemon.h"
#include "url/url.h"

namespace ctl {

bool IsProbeUrl(std::string_view text) {
  const auto parsed = url::Parse(text);
  if (!parsed || (parsed->Scheme != "http" && parsed->Scheme != "https")) return false;
  return parsed->Host && !parsed->Host->empty() && parsed->HostNameAt && parsed->HostNameAt->End > parsed->HostNameAt->Begin;
}

std::size_t InFlightAtMost(const Args& args) {
  const Command* command = FindCommand(args.Command);
  if (command == nullptr || command->Parallel == 0) return static_cast<std::size_t>(api::kMaxInFlight);
  return args.Parallel.value_or(command->Parallel);
}

Fallible<api::ProbeOptions> ProbeControls(const Args& args) {
  api::ProbeOptions options{.TimeoutMs = args.TimeoutMs.value_or(api::kProbeTimeoutMs),
                            .Url = args.ProbeUrl.value_or(api::ProbeUrl()),
                            .InFlight = InFlightAtMost(args)};
  if (!IsProbeUrl(options.Url)) {
    // Named by where it came from, its password hidden as every URL shown.
    const std::string from = args.ProbeUrl ? "--probe-url " : "ZORVA_PROBE_URL ";
    return Fail(kUsage, HideCredentials(from + options.Url + ": not an http or https URL", options.Url));
  }
  return options;
}

}  // namespace ctl
