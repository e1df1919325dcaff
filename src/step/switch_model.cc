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
  const model::Config config = TRY(Client.GetConfigs());

  // The highlight starts on "global", not on the current mode.
  const tui::Choice choice = TRY(tui::Show(tui::SelectList{"Select Proxy Mode", modeRows(config.Mode)}));

  // A row's index is the mode it stands for; sent even when unchanged.
  TRY(Client.UpdateMode(static_cast<model::ProxyMode>(choice.Index)));
  return std::move(LastStep);
}

}  // namespace step
