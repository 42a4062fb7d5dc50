#include "platform/headless/headless_global_shortcuts.h"

namespace mirval::platform::headless {

Result<void> HeadlessGlobalShortcuts::register_shortcut(std::string_view accelerator) {
  TRY(m_recorder.call("shortcuts.register", accelerator));
  std::lock_guard lock(m_mutex);
  if (m_held_elsewhere.count(std::string(accelerator)))
    return Error("the shortcut is already registered by another program");
  m_registered.insert(std::string(accelerator));
  return {};
}

void HeadlessGlobalShortcuts::unregister_all() {
  m_recorder.record("shortcuts.unregister_all");
  std::lock_guard lock(m_mutex);
  m_registered.clear();
}

void HeadlessGlobalShortcuts::on_shortcut(
    std::function<void(const std::string&, ShortcutState)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void HeadlessGlobalShortcuts::hold_elsewhere(std::string accelerator) {
  std::lock_guard lock(m_mutex);
  m_held_elsewhere.insert(std::move(accelerator));
}

std::set<std::string> HeadlessGlobalShortcuts::registered() const {
  std::lock_guard lock(m_mutex);
  return m_registered;
}

void HeadlessGlobalShortcuts::press(const std::string& accelerator) {
  std::function<void(const std::string&, ShortcutState)> handler;
  {
    std::lock_guard lock(m_mutex);
    if (!m_registered.count(accelerator)) return;
    handler = m_handler;
  }
  if (handler) {
    handler(accelerator, ShortcutState::Pressed);
    handler(accelerator, ShortcutState::Released);
  }
}

}  // namespace mirval::platform::headless
