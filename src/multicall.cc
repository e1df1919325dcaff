// One executable for both programs (the static build's): zorvactl when
// started under that name, through a symbolic link say, else zorva-cli.

#include <string_view>

#include "ctl/main.h"
#include "main.h"

int main(int argc, char** argv) {
  std::string_view name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "zorvactl") ctl::Main(argc, argv);
  RunZorvaCli(argc, argv);
}
