/*
 * Keeps each shown toast with its click callback, in order, until clear_history. A recorder
 * failure on show or clear changes nothing. A test activates a stored toast by its index.
 */
#include "platform/headless/headless_toasts.h"

namespace mirval::platform::headless {

Result<void> HeadlessToasts::show(const ToastSpec& spec, std::function<void()> on_click) {
  TRY(m_recorder.call("toasts.show",
                      spec.title + "|" + spec.body + "|" + spec.logo_path.value_or("")));
  std::lock_guard lock(m_mutex);
  m_shown.emplace_back(spec, std::move(on_click));
  return {};
}

Result<void> HeadlessToasts::clear_history() {
  TRY(m_recorder.call("toasts.clear_history"));
  std::lock_guard lock(m_mutex);
  m_shown.clear();
  return {};
}

ToastSetting HeadlessToasts::setting() {
  std::lock_guard lock(m_mutex);
  return m_setting;
}

Result<void> HeadlessToasts::open_settings() { return m_recorder.call("toasts.open_settings"); }

std::vector<ToastSpec> HeadlessToasts::shown() const {
  std::lock_guard lock(m_mutex);
  std::vector<ToastSpec> out;
  // Only the specs are copied, in stored order, so an index into the returned vector is the one
  // click() expects.
  for (const auto& [spec, click] : m_shown) out.push_back(spec);
  return out;
}

bool HeadlessToasts::click(std::size_t index) {
  std::function<void()> on_click;
  {
    std::lock_guard lock(m_mutex);
    if (index >= m_shown.size()) return false;
    // The callback is copied and called after unlocking, so it may show or clear toasts without
    // deadlocking.
    on_click = m_shown[index].second;
  }
  if (on_click) on_click();
  return true;
}

void HeadlessToasts::set_setting(ToastSetting setting) {
  std::lock_guard lock(m_mutex);
  m_setting = setting;
}

}  // namespace mirval::platform::headless
