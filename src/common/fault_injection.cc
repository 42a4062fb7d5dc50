/*
 * The plan state sits behind one mutex in a function-local static; g_armed mirrors whether any
 * plan is set, so the inline checks in the header skip the lock when none is.
 */
#include "common/fault_injection.h"

#include <array>
#include <mutex>

namespace mirval {
namespace fault_detail {

std::atomic<bool> g_armed{false};

namespace {

struct Plan {
  std::mutex mutex;
  std::vector<FaultPlan> plans;
  // One count per FileOp value, indexed by the enum's value.
  std::array<std::uint64_t, 6> calls{};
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
  if (p.plans.empty()) return 0;
  // Counts start at 1, so a plan with nth 0 never fires and only lets its operation be counted.
  const std::uint64_t n = ++p.calls[static_cast<std::size_t>(op)];
  for (const auto& plan : p.plans) {
    if (plan.op == op && plan.nth == n) return plan.error;
  }
  return 0;
}

ssize_t write(int fd, const void* data, std::size_t size, off_t* offset) {
  int error = 0;
  bool short_write = false;
  {
    Plan& p = plan();
    std::lock_guard lock(p.mutex);
    const FaultPlan* planned = nullptr;
    for (const auto& plan : p.plans) {
      // When several Write plans are given, the last one in the list decides.
      if (plan.op == FileOp::Write) planned = &plan;
    }
    if (!p.plans.empty()) {
      const std::uint64_t n = ++p.calls[static_cast<std::size_t>(FileOp::Write)];
      if (p.fail_next_write) {
        p.fail_next_write = false;
        error = planned->error;
      } else if (planned && planned->nth == n) {
        error = planned->error;
        // Example: with nth 3, the third write of 10 bytes passes 5 to the system and returns what
        // it reports; the fourth write fails with the planned errno. A 1-byte write cannot be
        // halved, so it fails outright.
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
  set_fault_plans(plan ? std::vector<FaultPlan>{*plan} : std::vector<FaultPlan>{});
}

void set_fault_plans(std::vector<FaultPlan> plans) {
  auto& p = fault_detail::plan();
  std::lock_guard lock(p.mutex);
  p.plans = std::move(plans);
  p.calls = {};
  p.fail_next_write = false;
  fault_detail::g_armed.store(!p.plans.empty(), std::memory_order_relaxed);
}

std::uint64_t fault_calls(FileOp op) {
  auto& p = fault_detail::plan();
  std::lock_guard lock(p.mutex);
  return p.calls[static_cast<std::size_t>(op)];
}

}  // namespace mirval
