#include "common/allocator_policy.h"

#include <malloc.h>

namespace mirval {

namespace {

// glibc's own starting threshold; setting it also fixes it there.
constexpr int MMAP_THRESHOLD_BYTES = 128 * 1024;
// The UI thread and one busy worker allocate side by side.
constexpr int ARENAS = 2;

}  // namespace

void set_allocator_policy() {
  ::mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
  ::mallopt(M_ARENA_MAX, ARENAS);
}

void release_free_pages() { ::malloc_trim(0); }

}  // namespace mirval
