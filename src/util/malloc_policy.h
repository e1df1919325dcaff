#pragma once

#include <cstddef>

namespace util {

/// The size from which KeepBigBlocksMapped serves a block from a mapping of
/// its own. A list reserved at least this big is such a block: its pages
/// are taken only as it is filled, and all go back when it is freed.
inline constexpr std::size_t kBigBlockBytes = std::size_t{256} << 10;

/// Has the allocator serve every big block (a listing's text and its
/// parser's buffers) from a mapping of its own, given back when it is
/// freed. A program calls it once, first thing in main.
void KeepBigBlocksMapped();

}  // namespace util
