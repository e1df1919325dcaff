#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// The rate line of one traffic sample: "\rUpload：<up>/s  Download：<down>/s"
/// and trailing blanks, rewriting the line in place.
[[nodiscard]] util::Status handleTrafficLine(std::string_view line, std::string& out);

/// The screen behind "Realtime Traffic": the daemon's live upload and
/// download rates on one line of standard output.
struct Traffic : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;
};

}  // namespace step
