#pragma once

#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mirval {

// A seam for tests in the file operations that save state and users' files: a test plans the
// Nth write, fsync, rename, copy, hard link or set of an extended attribute to fail with an errno
// (ENOSPC, EIO), and the code under test meets the failure where the system would give it. With no
// plan set each operation costs one relaxed atomic load. Any thread.

enum class FileOp : std::uint8_t { Write, Fsync, Rename, Copy, Link, Xattr };

struct FaultPlan {
  FileOp op = FileOp::Write;
  // Counted from 1 across all threads once the plan is set; 0 only counts the calls.
  std::uint64_t nth = 0;
  int error = EIO;
};

// Sets the plan and restarts the counts, or clears both.
void set_fault_plan(std::optional<FaultPlan> plan);
// The same with several plans at once, each for its own operation (a failed rename met by a
// failed fallback); an empty list clears them.
void set_fault_plans(std::vector<FaultPlan> plans);
// The calls of `op` since the plan was set.
std::uint64_t fault_calls(FileOp op);

namespace fault_detail {
extern std::atomic<bool> g_armed;
int take(FileOp op);
ssize_t write(int fd, const void* data, std::size_t size, off_t* offset);
}  // namespace fault_detail

// 0 when the operation may go ahead, else the errno it fails with.
inline int injected_fault(FileOp op) {
  if (!fault_detail::g_armed.load(std::memory_order_relaxed)) return 0;
  return fault_detail::take(op);
}

// write(2) and pwrite(2) under the plan. The planned write stores the first half of its bytes
// and reports a short write, as a disk that fills up does; the next write then fails.
inline ssize_t checked_write(int fd, const void* data, std::size_t size) {
  if (!fault_detail::g_armed.load(std::memory_order_relaxed)) return ::write(fd, data, size);
  return fault_detail::write(fd, data, size, nullptr);
}
inline ssize_t checked_pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  if (!fault_detail::g_armed.load(std::memory_order_relaxed))
    return ::pwrite(fd, data, size, offset);
  return fault_detail::write(fd, data, size, &offset);
}

// fsync(2) under the plan.
inline int checked_fsync(int fd) {
  if (int error = injected_fault(FileOp::Fsync)) {
    errno = error;
    return -1;
  }
  return ::fsync(fd);
}

}  // namespace mirval
