#include "util/malloc_policy.h"

#include <malloc.h>

namespace util {

void KeepBigBlocksMapped() {
  // Once a big block has been freed the allocator would serve blocks of
  // that size from its heap rather than from mappings of their own, and
  // keep their pages when they are freed: a listing's buffers would stay
  // with the process after it. A fixed threshold keeps them mappings.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBigBlockBytes));
}

}  // namespace util
