#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/headless/recorder.h"
#include "platform/store.h"

namespace mirval::platform::headless {

// Answers from what the test set: "store.check_updates", "store.install_updates" and
// "store.install_package_file" fail when the recorder says so, and the store is present unless
// the test says otherwise; a crash set by the test is thrown from the next call instead, as a
// store call that broke would end its task.
class HeadlessStore final : public Store {
 public:
  explicit HeadlessStore(Recorder& recorder) : m_recorder(recorder) {}
  Result<StoreUpdates> check_updates(const std::string& owner_label) override;
  Result<bool> install_updates(const std::string& owner_label) override;
  bool present() override;
  Result<void> install_package_file(const std::string& path) override;

  void set_updates(StoreUpdates updates);
  void set_install_completed(bool completed);
  void crash_next_call(std::string what);
  void set_present(bool present);
  // Runs with the path of each package file handed over, as the store receives it.
  void set_package_observer(std::function<void(const std::string& path)> observer);

 private:
  void crash_if_asked();

  Recorder& m_recorder;
  std::mutex m_mutex;
  StoreUpdates m_updates;
  bool m_install_completed = true;
  bool m_present = true;
  std::function<void(const std::string&)> m_package_observer;
  std::optional<std::string> m_crash;
};

}  // namespace mirval::platform::headless
