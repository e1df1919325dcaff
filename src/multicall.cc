// One executable for both programs (the static build's): zorvactl when
// started under that name, through a symbolic link say, else zorva-cli.

#include <nss.h>

#include <string_view>

#include "ctl/main.h"
#include "main.h"

int main(int argc, char** argv) {
  // Host names through the C library's own hosts file and DNS lookups,
  // whatever /etc/nsswitch.conf names: any other module would be loaded
  // from the system's shared C library, which a static program cannot use.
  (void)__nss_configure_lookup("hosts", "files dns");
  std::string_view name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "zorvactl") ctl::Main(argc, argv);
  RunZorvaCli(argc, argv);
}
