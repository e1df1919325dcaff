#include "step/root.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "step/config.h"
#include "step/log.h"
#include "step/switch_model.h"
#include "step/switch_proxy.h"
#include "step/traffic.h"
#include "tui/tui.h"
#include "util/diag.h"

namespace step {
namespace {

constexpr std::string_view kProxyType = "Proxy Type";
constexpr std::string_view kSelectProxy = "Select Proxy";
constexpr std::string_view kTraffic = "Realtime Traffic";
constexpr std::string_view kLog = "Proxy Log";
constexpr std::string_view kConfig = "CLI config";
constexpr std::string_view kExit = "Exit";
constexpr std::size_t kMenuPageSize = 10;

constexpr std::string_view kCannotConnect =
    "Cannot connect to Zorva，please check zorva configuration.\n";

// The screen behind a menu row; null for "Exit" (and any other text),
// which ends the program.
std::unique_ptr<Step> screenFor(std::string_view row, api::Client& client) {
  auto back = std::make_unique<Root>(client);
  if (row == kProxyType) return std::make_unique<SwitchMode>(client, std::move(back));
  if (row == kSelectProxy) return std::make_unique<SwitchProxy>(client, std::move(back));
  if (row == kTraffic) return std::make_unique<Traffic>(client, std::move(back));
  if (row == kLog) return std::make_unique<Log>(client, std::move(back));
  if (row == kConfig) return std::make_unique<Config>(client, std::move(back));
  return nullptr;
}

}  // namespace

util::Result<std::unique_ptr<Step>> Root::Run() {
  std::vector<std::string> rows;
  if (!Client.CheckProxies()) {
    // Not an error: the user may fix the settings or leave.
    util::WriteOut(kCannotConnect);
    rows = {std::string(kConfig), std::string(kExit)};
  } else {
    const model::Config config = TRY(Client.GetConfigs());
    rows = {std::string(kProxyType), std::string(kSelectProxy), std::string(kTraffic),
            std::string(kLog), std::string(kConfig), std::string(kExit)};
    // A configuration without a mode keeps the full menu; the proxy
    // selection deals with the missing mode itself.
    if (config.Mode == model::Direct) std::erase(rows, kSelectProxy);
  }

  const tui::Choice choice = TRY(tui::Show(tui::SelectList{"Function Select", std::move(rows), kMenuPageSize}));
  return screenFor(choice.Text, Client);
}

}  // namespace step
