#include "ctl/probe_controls.h"

#include <cstdlib>
#include <string>

#include "api/request.h"
#include "ctl/daemon.h"
#include "url/url.h"

namespace ctl {

bool IsProbeUrl(std::string_view text) {
  const auto parsed = url::Parse(text);
  if (!parsed || (parsed->Scheme != "http" && parsed->Scheme != "https")) return false;
  return parsed->Host && !parsed->Host->empty() && parsed->HostNameAt && parsed->HostNameAt->End > parsed->HostNameAt->Begin;
}

Fallible<api::ProbeOptions> ProbeControls(const Args& args, std::size_t default_parallel) {
  api::ProbeOptions options{.TimeoutMs = args.TimeoutMs.value_or(api::kProbeTimeoutMs),
                            .Url = args.ProbeUrl.value_or(api::ProbeUrl()),
                            .InFlight = args.Parallel.value_or(default_parallel)};
  if (!IsProbeUrl(options.Url)) {
    // Named by where it came from, its password hidden as every URL shown.
    const std::string from = args.ProbeUrl ? "--probe-url " : "ZORVA_PROBE_URL ";
    return Fail(kUsage, HideCredentials(from + options.Url + ": not an http or https URL", options.Url));
  }
  return options;
}

}  // namespace ctl
