#pragma once

namespace util {

/// Has the allocator serve every big block (a listing's text and its
/// parser's buffers) from a mapping of its own, given back when it is
/// freed. A program calls it once, first thing in main.
void KeepBigBlocksMapped();

}  // namespace util
