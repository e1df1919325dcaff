#include "tests/support/paths.h"

#include <cstdlib>

namespace testsupport {

std::string ZorvaCliPath() { return ZORVA_CLI_PATH; }

std::string StandinDaemonPath() { return STANDIN_DAEMON_PATH; }

std::vector<std::string> ProgramEnv(const std::string& home) {
  const char* path = std::getenv("PATH");
  return {
      "HOME=" + home,
      "TERM=xterm-256color",
      "LANG=C.UTF-8",
      std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
  };
}

}  // namespace testsupport
