#include "step/switch_model.h"

#include "tui/tui.h"

namespace step {

std::vector<std::string> modeRows(std::optional<model::ProxyMode> current) {
  std::vector<std::string> rows;
  for (model::ProxyMode mode : {model::Global, model::Rule, model::Direct}) {
    std::string row(model::String(mode));
    if (current == mode) row += tui::MarkGood();  // no space, unlike the proxy rows
    rows.push_back(std::move(row));
  }
  return rows;
}

util::Result<std::unique_ptr<Step>> SwitchMode::Run() {
  auto config = Client.GetConfigs();
  if (!config) return std::unexpected(config.error());

  // The highlight starts on "global", not on the current mode.
  auto choice = tui::Show(tui::SelectList{"Select Proxy Mode", modeRows(config->Mode)});
  if (!choice) return std::unexpected(choice.error());

  // A row's index is the mode it stands for; sent even when unchanged.
  auto updated = Client.UpdateMode(static_cast<model::ProxyMode>(choice->Index));
  if (!updated) return std::unexpected(updated.error());
  return std::move(LastStep);
}

}  // namespace step
