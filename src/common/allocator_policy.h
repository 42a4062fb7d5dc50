#pragma once

namespace mirval {

// Sets how the process's allocator holds memory. Call once at the start of main, before threads
// start.
// - Blocks of 128 KiB and more are mapped on their own and unmapped when freed. glibc otherwise
//   raises its mapping threshold to the size of each large block freed, so the next pictures
//   decoded and buffers grown come from the heap, and their pages stay resident there after they
//   are freed: at rest that was more than a MiB of freed icon pixels.
// - The threads share two arenas. glibc would give each thread that allocates while another
//   does an arena of its own, up to eight per core, each keeping pages touched for good; the
//   program's threads (the UI's, the engine's, the pool's) mostly wait.
void set_allocator_policy();

// Hands the pages of freed memory back to the system, in every arena. Takes the allocator's locks
// for a moment: for the end of a burst of work, not for a loop.
void release_free_pages();

}  // namespace mirval
