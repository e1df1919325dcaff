#pragma once

#include <string>
#include <vector>

namespace testsupport {

/// Where the build put the two programs (or the armhf ones under test) and
/// the stand-in daemon.
std::string ZorvaCliPath();
std::string ZorvactlPath();
std::string StandinDaemonPath();

/// Whether the program under test is another build than this one's: the
/// armhf run's, which runs under emulation.
bool ProgramUnderEmulation();

/// A plain environment for running the program as a user would: HOME as
/// given, an xterm TERM, a UTF-8 locale and the test's own PATH; nothing
/// else of the test process's environment (no proxies) leaks in.
std::vector<std::string> ProgramEnv(const std::string& home);

}  // namespace testsupport
