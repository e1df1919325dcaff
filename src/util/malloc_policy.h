#pragma once

#include <cstddef>

namespace util {

/// The size from which KeepBigBlocksMapped serves a block from a mapping of
/// its own. A list reserved at least this big is such a block: its pages
/// are taken only as it is filled, and all go back when it is freed.
inline constexpr std::size_t kBigBlockBytes = std::size_t{256} << 10;

/// The allocator's heaps at most, the first (the main thread's) included:
/// every heap past the first reserves 64 MiB of address space on a 64-bit
/// system whatever it holds, and the allocator would make one for each of
/// the HTTP layer's eight loops. Three for the loops to share keep a
/// thousand probes about as fast as eight did (two took 7% longer).
inline constexpr int kMallocArenas = 4;

/// Has the allocator serve every big block (a listing's text and its
/// parser's buffers) from a mapping of its own, given back when it is
/// freed, and keep to kMallocArenas heaps (unless MALLOC_ARENA_MAX says
/// otherwise). A program calls it once, first thing in main.
void KeepBigBlocksMapped();

/// Gives the pages of freed blocks back to the system, from every thread's
/// heap: for a process that works in rounds and waits between them, so
/// that each round's scattered allocations do not slowly touch ever more of
/// its heaps.
void ReturnFreePages();

}  // namespace util
