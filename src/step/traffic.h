#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "step/step.h"
#include "tui/block.h"
#include "tui/width.h"
#include "util/error.h"

namespace step {

/// The traffic line handler: the rate line of each sample,
/// "\rUpload：<up>/s  Download：<down>/s" and trailing blanks, rewriting the
/// line in place, cut to the terminal's width. The first sample after the
/// width changed starts by erasing what the old line left.
class TrafficLine {
 public:
  explicit TrafficLine(tui::WidthSource columns = tui::OutputColumns) : columns_(std::move(columns)) {}

  [[nodiscard]] util::Status operator()(std::string_view line, std::string& out);

 private:
  tui::WidthSource columns_;
  tui::RewrittenLine shown_;
  std::string text_;  // the sample's text, before it is cut to the width
};

/// The screen behind "Realtime Traffic": the daemon's live upload and
/// download rates on one line of standard output.
struct Traffic : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;
};

}  // namespace step
