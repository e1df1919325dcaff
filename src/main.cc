// The program entry: answers --help and --version, else makes sure both
// connection settings exist, reads them into the one connection record of
// the process and hands it to the menus.
// Any failure on the way ends the program through the fatal report.

#include <unistd.h>

#include <memory>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "api/http.h"
#include "main.h"
#include "step/chain.h"
#include "step/root.h"
#include "storage/settings.h"
#include "storage/storage.h"
#include "util/diag.h"
#include "util/malloc_policy.h"
#include "util/signals.h"
#include "util/standard_descriptors.h"

namespace {

// Writes the default of each setting that is missing.
void checkConf() {
  auto store = storage::Client::Open();
  if (!store) util::Fatal(store.error());
  if (auto ok = store->CheckKey(storage::kUrlKey, storage::kDefaultUrl); !ok) util::Fatal(ok.error());
  if (auto ok = store->CheckKey(storage::kSecretKey, storage::kDefaultSecret); !ok) util::Fatal(ok.error());
  store->Close();
}

// The stored values exactly as read: an odd URL is the user's to fix in the
// settings screen, not ours to correct here.
api::Client getClientData() {
  auto store = storage::Client::Open();
  if (!store) util::Fatal(store.error());
  auto url = store->GetUrl();
  if (!url) util::Fatal(url.error());
  auto secret = store->GetSecret();
  if (!secret) util::Fatal(secret.error());
  api::Client client{std::move(*url), std::move(*secret)};
  store->Close();
  return client;
}

constexpr std::string_view kUsage =
    "Usage: zorva-cli [-h | --help | --version]\n"
    "\n"
    "An interactive terminal client for the HTTP control API of a rule-based\n"
    "proxy daemon: switch its proxy mode, choose the member a group routes\n"
    "through, test the latency of a group's members, watch the live traffic\n"
    "and log, and change the API URL and secret the client uses.\n"
    "\n"
    "Started without arguments it shows the main menu (\"Function Select\").\n"
    "The daemon is reached at http://127.0.0.1:9090 until another URL is set\n"
    "under \"CLI config\". Settings: $HOME/.config/zorva/zorva_cli.db, or\n"
    "./zorva_cli.db when HOME is unset or empty.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Environment: HOME, HTTP_PROXY, HTTPS_PROXY, NO_PROXY, ZORVA_PROBE_URL,\n"
    "NO_COLOR. See zorva-cli(1); for scripts, timers and status bars the same\n"
    "operations one a run: zorvactl, zorvactl(1).\n";

// -h, --help and --version answer on standard output and end the program
// before the settings file is touched (status 1 when the text cannot be
// written, a full disk say); every other argument is ignored.
void answerInfoFlags(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      ::_exit(util::WriteOut(kUsage) ? 0 : 1);
    }
    if (arg == "--version") {
      ::_exit(util::WriteOut("zorva-cli " ZORVA_CLI_VERSION "\n") ? 0 : 1);
    }
  }
}

}  // namespace

void RunZorvaCli(int argc, char** argv) {
  util::KeepBigBlocksMapped();
  util::EndUncaughtFailuresWith(util::LastDiagnostic);
  util::OpenMissingStandardDescriptors();
  answerInfoFlags(argc, argv);
  // Before the hang-up watch's thread, the first of the program's own.
  api::PrepareLayer();
  util::WatchHangUp(0);
  checkConf();
  auto client = getClientData();

  auto ended = step::RunChain(std::make_unique<step::Root>(client));
  if (!ended) util::Fatal(ended.error());
  // Straight out: screens may leave signal watchers and HTTP threads behind,
  // and nothing needs flushing, all output being unbuffered.
  ::_exit(0);
}
