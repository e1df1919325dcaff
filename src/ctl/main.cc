// zorvactl: the control API's operations for scripts, timers and status
// bars, one command a run, with the interactive program's settings.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "ctl/args.h"
#include "ctl/commands.h"
#include "ctl/main.h"
#include "ctl/output.h"
#include "ctl/settings.h"
#include "util/diag.h"
#include "util/malloc_policy.h"
#include "util/standard_descriptors.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: zorvactl [options] COMMAND [arguments]\n"
    "\n"
    "Commands:\n"
    "  status                     check the connection; the URL, mode, entries and groups\n"
    "  mode [global|rule|direct]  print the proxy mode, or change it\n"
    "  groups [--names]           every group and its current member\n"
    "  members GROUP [--names]    a group's members: current mark, name, type, last delay\n"
    "  select GROUP MEMBER        change the group's member\n"
    "  test GROUP [--match ERE [-i]]\n"
    "                             test the latency of the group's members, fastest first\n"
    "  best GROUP [--match ERE [-i]] [--dry-run]\n"
    "                             test, then change to the fastest member that answered\n"
    "  traffic [--count N]        the live upload and download rates\n"
    "  log [--level LEVEL] [--count N]\n"
    "                             the live log, LEVEL (debug, info, warning, error) and above\n"
    "\n"
    "Options:\n"
    "      --json       one JSON document (traffic and log: one object a line)\n"
    "      --url URL    reach the daemon at URL for this run\n"
    "      --names      raw names, one a line\n"
    "      --match ERE  only members whose names match the extended regular expression\n"
    "  -i               --match ignores case\n"
    "      --dry-run    best: change nothing\n"
    "      --count N    end after N samples or lines\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "The URL and secret are those of zorva-cli's settings; ZORVA_API_SECRET, when\n"
    "set, replaces the secret. Exit status: 0 success, 1 a refused change, a failed\n"
    "probe or answer, 2 a usage error or unknown name, 3 no connection to the\n"
    "daemon, 130 interrupted. See zorvactl(1).\n";

int run(int argc, char** argv) {
  auto args = ctl::ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (!args) {
    ctl::Report({ctl::kUsage, args.error().message});
    util::WriteErr("Try 'zorvactl --help'.\n");
    return ctl::kUsage;
  }
  if (args->Help || args->Version) {
    auto shown = ctl::Print(args->Help ? kUsage : std::string_view("zorvactl " ZORVA_CLI_VERSION "\n"));
    return shown ? ctl::kOk : ctl::Report(shown.error());
  }
  auto client = ctl::LoadClient(*args);
  if (!client) return ctl::Report(client.error());
  // Every command talks to the daemon; some start a thread of their own
  // (the signal watch) before their first request.
  api::PrepareLayer();
  auto done = ctl::RunCommand(*args, *client);
  if (!done) return ctl::Report(done.error());
  return ctl::kOk;
}

}  // namespace

void ctl::Main(int argc, char** argv) {
  util::KeepBigBlocksMapped();
  ctl::NoteClosedOutput();
  util::OpenMissingStandardDescriptors();
  // Straight out: the HTTP layer's threads may still be about.
  ::_exit(run(argc, argv));
}
