#include "platform/headless/headless_store.h"

#include <stdexcept>

namespace mirval::platform::headless {

Result<StoreUpdates> HeadlessStore::check_updates(const std::string& owner_label) {
  TRY(m_recorder.call("store.check_updates", owner_label));
  crash_if_asked();
  std::lock_guard lock(m_mutex);
  return m_updates;
}

Result<bool> HeadlessStore::install_updates(const std::string& owner_label) {
  TRY(m_recorder.call("store.install_updates", owner_label));
  crash_if_asked();
  std::lock_guard lock(m_mutex);
  return m_updates.count > 0 && m_install_completed;
}

void HeadlessStore::set_updates(StoreUpdates updates) {
  std::lock_guard lock(m_mutex);
  m_updates = updates;
}

void HeadlessStore::set_install_completed(bool completed) {
  std::lock_guard lock(m_mutex);
  m_install_completed = completed;
}

void HeadlessStore::crash_next_call(std::string what) {
  std::lock_guard lock(m_mutex);
  m_crash = std::move(what);
}

void HeadlessStore::crash_if_asked() {
  std::optional<std::string> crash;
  {
    std::lock_guard lock(m_mutex);
    crash = std::exchange(m_crash, std::nullopt);
  }
  if (crash) throw std::runtime_error(*crash);
}

Result<void> HeadlessInstallerVerifier::verify(const std::string& path,
                                               std::string_view publisher) {
  TRY(m_recorder.call("installer.verify", path + " " + std::string(publisher)));
  std::function<Result<void>(const std::string&)> check;
  {
    std::lock_guard lock(m_mutex);
    check = m_check;
  }
  if (check) return check(path);
  return Error("no installer check was planned");
}

bool HeadlessInstallerVerifier::can_pass() const {
  std::lock_guard lock(m_mutex);
  return static_cast<bool>(m_check);
}

void HeadlessInstallerVerifier::set_check(std::function<Result<void>(const std::string&)> check) {
  std::lock_guard lock(m_mutex);
  m_check = std::move(check);
}

Result<void> HeadlessProcessLauncher::spawn_detached(const std::string& program,
                                                     const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& arg : args) line += " " + arg;
  std::function<void(const std::string&)> observe;
  {
    std::lock_guard lock(m_mutex);
    observe = m_observe;
  }
  if (observe) observe(program);
  return m_recorder.call("process.spawn", line);
}

void HeadlessProcessLauncher::set_observer(std::function<void(const std::string&)> observe) {
  std::lock_guard lock(m_mutex);
  m_observe = std::move(observe);
}

}  // namespace mirval::platform::headless
