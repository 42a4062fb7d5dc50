/*
 * Records the jump-list tasks on one line and keeps them only once the recorder accepts the call.
 */
#include "platform/headless/headless_jump_list.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

Result<void> HeadlessJumpList::set_tasks(const std::vector<JumpTask>& tasks) {
  assert_ui_thread();
  std::string details;
  for (const auto& task : tasks) {
    // Tasks are joined with "; " and each task's id, title and arguments with "|", e.g.
    // "a|Open|-x; b|New".
    details += details.empty() ? "" : "; ";
    details += task.id + "|" + task.title;
    for (const auto& arg : task.arguments) details += "|" + arg;
  }
  TRY(m_recorder.call("jump_list.set_tasks", details));
  std::lock_guard lock(m_mutex);
  m_tasks = tasks;
  return {};
}

std::vector<JumpTask> HeadlessJumpList::tasks() const {
  std::lock_guard lock(m_mutex);
  return m_tasks;
}

}  // namespace mirval::platform::headless
