#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/installer_verifier.h"
#include "platform/process_launcher.h"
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

// Records "installer.verify <path> <publisher>"; answers with the test's planned `check` (which
// sees the file as it is at that moment) unless the recorder fails the operation. Without a
// planned check nothing passes, and nothing can: the program run on this backend never starts
// an installer nobody checked.
class HeadlessInstallerVerifier final : public InstallerVerifier {
 public:
  explicit HeadlessInstallerVerifier(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> verify(const std::string& path, std::string_view publisher) override;
  bool can_pass() const override;

  void set_check(std::function<Result<void>(const std::string& path)> check);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::function<Result<void>(const std::string& path)> m_check;
};

// Records "process.spawn <program> <arg> <arg>..." and starts nothing; fails when the recorder
// says so. `observe` sees the program's path at the moment of the start.
class HeadlessProcessLauncher final : public ProcessLauncher {
 public:
  explicit HeadlessProcessLauncher(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> spawn_detached(const std::string& program,
                              const std::vector<std::string>& args) override;

  void set_observer(std::function<void(const std::string& program)> observe);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  std::function<void(const std::string& program)> m_observe;
};

}  // namespace mirval::platform::headless
