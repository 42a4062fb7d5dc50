/*
 * Starts no process. It hands the program path to the observer, if one is set, then records the
 * program and its arguments joined by single spaces.
 */
#include "platform/headless/headless_process_launcher.h"

namespace mirval::platform::headless {

Result<void> HeadlessProcessLauncher::spawn_detached(const std::string& program,
                                                     const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& arg : args) line += " " + arg;
  std::function<void(const std::string&)> observe;
  {
    std::lock_guard lock(m_mutex);
    observe = m_observe;
  }
  // The observer runs before recording, so it sees the start even when the recorder fails it.
  if (observe) observe(program);
  return m_recorder.call("process.spawn", line);
}

void HeadlessProcessLauncher::set_observer(std::function<void(const std::string&)> observe) {
  std::lock_guard lock(m_mutex);
  m_observe = std::move(observe);
}

}  // namespace mirval::platform::headless
