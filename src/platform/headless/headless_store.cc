/*
 * A store for tests that answers from values the test sets. The update calls record first, then
 * throw any crash queued with crash_next_call, then read the state. Package installs show the path
 * to the observer before recording.
 */
#include "platform/headless/headless_store.h"

#include <stdexcept>

namespace mirval::platform::headless {

Result<StoreUpdates> HeadlessStore::check_updates(const std::string& owner_label) {
  TRY(m_recorder.call("store.check_updates", owner_label));
  // This comes after recording, so a recorder failure returns before the crash and leaves it
  // queued for a later call.
  crash_if_asked();
  std::lock_guard lock(m_mutex);
  return m_updates;
}

Result<bool> HeadlessStore::install_updates(const std::string& owner_label) {
  TRY(m_recorder.call("store.install_updates", owner_label));
  crash_if_asked();
  std::lock_guard lock(m_mutex);
  // True only when there are updates and the test has not marked the install incomplete; with zero
  // updates it is false.
  return m_updates.count > 0 && m_install_completed;
}

bool HeadlessStore::present() {
  // Recorded, not called: the question has no failure to give.
  m_recorder.record("store.present");
  std::lock_guard lock(m_mutex);
  return m_present;
}

Result<void> HeadlessStore::install_package_file(const std::string& path) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(m_mutex);
    observer = m_package_observer;
  }
  if (observer) observer(path);
  return m_recorder.call("store.install_package_file", path);
}

void HeadlessStore::set_present(bool present) {
  std::lock_guard lock(m_mutex);
  m_present = present;
}

void HeadlessStore::set_package_observer(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(m_mutex);
  m_package_observer = std::move(observer);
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
    // exchange clears the crash under the lock, so it fires only once. The throw happens after the
    // lock is released.
    crash = std::exchange(m_crash, std::nullopt);
  }
  if (crash) throw std::runtime_error(*crash);
}

}  // namespace mirval::platform::headless
