#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/headless/recorder.h"
#include "platform/store.h"

namespace mirval::platform::headless {

// Answers from what the test set: "store.check_updates" and "store.install_updates" fail when
// the recorder says so; a crash set by the test is thrown from the next call instead, as a
// store call that broke would end its task.
class HeadlessStore final : public Store {
 public:
  explicit HeadlessStore(Recorder& recorder) : m_recorder(recorder) {}
  Result<StoreUpdates> check_updates(const std::string& owner_label) override;
  Result<bool> install_updates(const std::string& owner_label) override;

  void set_updates(StoreUpdates updates);
  void set_install_completed(bool completed);
  void crash_next_call(std::string what);

 private:
  void crash_if_asked();

  Recorder& m_recorder;
  std::mutex m_mutex;
  StoreUpdates m_updates;
  bool m_install_completed = true;
  std::optional<std::string> m_crash;
};

}  // namespace mirval::platform::headless
