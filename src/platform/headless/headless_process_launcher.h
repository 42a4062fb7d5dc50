#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/process_launcher.h"

namespace mirval::platform::headless {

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
