#include "util/malloc_policy.h"

#include <malloc.h>

#include <cstdlib>

namespace util {

void KeepBigBlocksMapped() {
  // Once a big block has been freed the allocator would serve blocks of
  // that size from its heap rather than from mappings of their own, and
  // keep their pages when they are freed: a listing's buffers would stay
  // with the process after it. A fixed threshold keeps them mappings.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBigBlockBytes));
  // Threads share the heaps past the first; the small blocks they take
  // and free most come from per-thread caches without a lock. A bound
  // the environment sets stands.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) (void)mallopt(M_ARENA_MAX, kMallocArenas);
}

void ReturnFreePages() { (void)malloc_trim(0); }

}  // namespace util
