#include "common/allocator_policy.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace mirval {
namespace {

constexpr bool GLIBC_MALLOC = !mirval::testing::UNDER_ADDRESS_SANITIZER;

// Bytes held in blocks mapped on their own.
std::size_t mapped_bytes() { return mallinfo2().hblkhd; }

// Writes the block, in a way the compiler cannot drop along with the allocation.
void fill(void* block, std::size_t size, int value) {
  std::memset(block, value, size);
  asm volatile("" : : "r"(block) : "memory");
}

// A large block freed once, as a decoded picture is, leaves the next one mapped on its own and
// gives it back to the system when it is freed in turn. (Larger than anything free in the heap,
// which would serve it in place.)
TEST(AllocatorPolicy, LargeBlocksGoBackWhenFreedEvenAfterOneWas) {
  if (!GLIBC_MALLOC) GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
  set_allocator_policy();
  constexpr std::size_t PICTURE = std::size_t{16} << 20;
  void* first = std::malloc(PICTURE);
  ASSERT_NE(first, nullptr);
  fill(first, PICTURE, 1);
  std::free(first);

  const std::size_t before = mapped_bytes();
  void* second = std::malloc(PICTURE);
  ASSERT_NE(second, nullptr);
  fill(second, PICTURE, 2);
  EXPECT_GE(mapped_bytes(), before + PICTURE);
  std::free(second);
  EXPECT_EQ(mapped_bytes(), before);
}

// The allocator's arenas, as glibc's own report lists them.
int arena_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  if (!report) return -1;
  malloc_info(0, report);
  std::fclose(report);
  int count = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos; ++count)
    rest.remove_prefix(rest.find("<heap nr=") + 1);
  std::free(text);
  return count;
}

// Threads that allocate at once, as the engine's and the pool's do, share two arenas.
TEST(AllocatorPolicy, ThreadsAllocatingAtOnceShareTwoArenas) {
  if (!GLIBC_MALLOC) GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
  set_allocator_policy();
  constexpr int THREADS = 6;
  std::atomic<int> allocated{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&] {
      void* block = std::malloc(64);
      fill(block, 64, 3);
      ++allocated;
      while (!done) std::this_thread::yield();
      std::free(block);
    });
  }
  while (allocated < THREADS) std::this_thread::yield();
  EXPECT_LE(arena_count(), 2);
  done = true;
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace mirval
