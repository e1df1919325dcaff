#include "tests/support/paths.h"

#include <cstdlib>

namespace testsupport {

std::string ZorvaCliPath() {
  // The armhf test run points the end-to-end tests at the cross-built program.
  const char* other = std::getenv("ZORVA_CLI_UNDER_TEST");
  return other != nullptr && *other != '\0' ? other : ZORVA_CLI_PATH;
}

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
