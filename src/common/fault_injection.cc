#include "common/fault_injection.h"

#include <array>
#include <mutex>

namespace mirval {
namespace fault_detail {

std::atomic<bool> g_armed{false};

namespace {

struct Plan {
  std::mutex mutex;
  std::optional<FaultPlan> plan;
  std::array<std::uint64_t, 4> calls{};
  // The write after a short one fails, as a full disk keeps failing.
  bool fail_next_write = false;
};

Plan& plan() {
  static Plan p;
  return p;
}

}  // namespace

int take(FileOp op) {
  Plan& p = plan();
  std::lock_guard lock(p.mutex);
  if (!p.plan) return 0;
  const std::uint64_t n = ++p.calls[static_cast<std::size_t>(op)];
  return p.plan->op == op && p.plan->nth == n ? p.plan->error : 0;
}

ssize_t write(int fd, const void* data, std::size_t size, off_t* offset) {
  int error = 0;
  bool short_write = false;
  {
    Plan& p = plan();
    std::lock_guard lock(p.mutex);
    if (p.plan) {
      const std::uint64_t n = ++p.calls[static_cast<std::size_t>(FileOp::Write)];
      if (p.fail_next_write) {
        p.fail_next_write = false;
        error = p.plan->error;
      } else if (p.plan->op == FileOp::Write && p.plan->nth == n) {
        error = p.plan->error;
        short_write = size > 1;
        p.fail_next_write = short_write;
      }
    }
  }
  if (error && !short_write) {
    errno = error;
    return -1;
  }
  if (short_write) size /= 2;
  return offset ? ::pwrite(fd, data, size, *offset) : ::write(fd, data, size);
}

}  // namespace fault_detail

void set_fault_plan(std::optional<FaultPlan> plan) {
  auto& p = fault_detail::plan();
  std::lock_guard lock(p.mutex);
  p.plan = plan;
  p.calls = {};
  p.fail_next_write = false;
  fault_detail::g_armed.store(plan.has_value(), std::memory_order_relaxed);
}

std::uint64_t fault_calls(FileOp op) {
  auto& p = fault_detail::plan();
  std::lock_guard lock(p.mutex);
  return p.calls[static_cast<std::size_t>(op)];
}

}  // namespace mirval
