#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tui/block.h"
#include "tui/keys.h"
#include "util/error.h"

namespace tui {

/// A one-line text prompt with an editable initial text and an optional validator.
struct LinePrompt {
  std::string Label;
  std::string Initial{};
  std::function<util::Status(const std::string&)> Validate{};  // empty: accept all
  std::optional<char32_t> Mask{};                              // drawn instead of each character
};

/// Shows the prompt with keys from `keys` and frames to `out`. A text wider
/// than the width `columns` gives is shown around the edit position.
[[nodiscard]] util::Result<std::string> Run(const LinePrompt& prompt, KeyReader& keys, const FrameSink& out,
                                            const WidthSource& columns = {});

}  // namespace tui
