/*
 * Picks the programs for a test run, taking a path from the environment where one is given and the
 * built-in one otherwise, and makes up the environment they are started with.
 */
#include "tests/support/paths.h"

#include <cstdlib>

namespace testsupport {
namespace {

// The armhf test run points the end-to-end tests at the cross-built programs.
const char* otherProgram(const char* variable = "ZORVA_CLI_UNDER_TEST") {
  const char* other = std::getenv(variable);
  // A variable set to the empty string counts as unset.
  return other != nullptr && *other != '\0' ? other : nullptr;
}

}  // namespace

std::string ZorvaCliPath() {
  const char* other = otherProgram();
  return other != nullptr ? other : ZORVA_CLI_PATH;
}

std::string ZorvactlPath() {
  const char* other = otherProgram("ZORVACTL_UNDER_TEST");
  return other != nullptr ? other : ZORVACTL_PATH;
}

// Looks at ZORVA_CLI_UNDER_TEST alone: setting just ZORVACTL_UNDER_TEST leaves this false.
bool ProgramUnderEmulation() { return otherProgram() != nullptr; }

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
