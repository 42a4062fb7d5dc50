#pragma once

namespace mirval {

// Sets how the process's allocator returns memory: blocks of 128 KiB and more are mapped on
// their own and unmapped when freed. Call once at the start of main, before threads start.
//
// glibc otherwise raises its mapping threshold to the size of each large block freed, so the
// next pictures decoded and buffers grown come from the heap, and their pages stay resident there
// after they are freed: at rest that was more than a MiB of freed icon pixels.
void set_allocator_policy();

// Hands the pages of freed memory back to the system, in every arena. Takes the allocator's locks
// for a moment: for the end of a burst of work, not for a loop.
void release_free_pages();

}  // namespace mirval
