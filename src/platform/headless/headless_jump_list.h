#pragma once

#include <mutex>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/jump_list.h"

namespace mirval::platform::headless {

// Keeps the tasks last set; "jump_list.set_tasks" can be made to fail, keeping the old ones.
class HeadlessJumpList final : public JumpList {
 public:
  explicit HeadlessJumpList(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> set_tasks(const std::vector<JumpTask>& tasks) override;

  std::vector<JumpTask> tasks() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::vector<JumpTask> m_tasks;
};

}  // namespace mirval::platform::headless
