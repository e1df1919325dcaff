// zorvactl: the control API's operations for scripts, timers and status
// bars, one command a run, with the interactive program's settings.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "ctl/command_table.h"
#include "ctl/main.h"
#include "ctl/output.h"
#include "ctl/parse_args.h"
#include "ctl/probe_controls.h"
#include "ctl/settings.h"
#include "util/diag.h"
#include "util/malloc_policy.h"
#include "util/signals.h"
#include "util/standard_descriptors.h"

namespace {

constexpr std::string_view kUsageHead = "Usage: zorvactl [options] COMMAND [arguments]\n";
constexpr std::string_view kUsageTail =
    "The URL and secret are those of zorva-cli's settings; ZORVA_API_SECRET, when\n"
    "set, replaces the secret. Exit status: 0 success, 1 a refused change, a failed\n"
    "probe or answer, 2 a usage error or unknown name, 3 no connection to the\n"
    "daemon, 130 interrupted. See zorvactl(1).\n";

// The help: the commands' and the options' lines come from their tables.
std::string usage() {
  std::string out(kUsageHead);
  out.append("\nCommands:\n").append(ctl::CommandHelp());
  out.append("\nOptions:\n").append(ctl::OptionHelp());
  out.append("\n").append(kUsageTail);
  return out;
}

int run(int argc, char** argv) {
  auto args = ctl::ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (!args) {
    ctl::Report({ctl::kUsage, args.error().message});
    util::WriteErr("Try 'zorvactl --help'.\n");
    return ctl::kUsage;
  }
  if (args->Help || args->Version) {
    auto shown = ctl::Print(args->Help ? usage() : std::string("zorvactl " ZORVA_CLI_VERSION "\n"));
    return shown ? ctl::kOk : ctl::Report(shown.error());
  }
  // The settings are the store's business alone.
  if (const ctl::Command* command = ctl::FindCommand(args->Command); command != nullptr && command->RunAlone) {
    auto done = command->RunAlone(*args);
    return done ? ctl::kOk : ctl::Report(done.error());
  }
  auto client = ctl::LoadClient(*args);
  if (!client) return ctl::Report(client.error());
  // Every command talks to the daemon; some start a thread of their own
  // (the signal watch) before their first request.
  api::PrepareLayer(ctl::InFlightAtMost(*args));
  auto done = ctl::RunCommand(*args, *client);
  if (!done) return ctl::Report(done.error());
  return ctl::kOk;
}

// The report of a failure that may be the want of memory, made without
// allocating any.
void sayLastWords(std::string_view message) { util::WriteLastWords("zorvactl: ", message); }

}  // namespace

void ctl::Main(int argc, char** argv) {
  util::KeepBigBlocksMapped();
  util::EndUncaughtFailuresWith(sayLastWords);
  ctl::NoteClosedOutput();
  util::OpenMissingStandardDescriptors();
  // Straight out: the HTTP layer's threads may still be about.
  ::_exit(run(argc, argv));
}
