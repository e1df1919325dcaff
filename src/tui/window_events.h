#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tui/block.h"
#include "tui/keys.h"

namespace tui {

/// A widget's lines as drawn at a width of `columns` (0: unknown).
using LinesAt = std::function<std::vector<std::string>(std::size_t columns)>;

/// What a widget draws for the keys that are no keys: after a resize, its
/// lines for the settled width in place of the block (nothing when nothing
/// changed); after a continue from a stop, the block afresh with the cursor
/// hidden again. False, drawing nothing, for any other key.
[[nodiscard]] bool DrawWindowEvent(const Key& key, Block& block, const LinesAt& lines, const FrameSink& out,
                                   const WidthSource& columns);

}  // namespace tui
