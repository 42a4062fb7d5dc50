/*
 * Keeps the program's web-view event handlers under one mutex and lets a test fire those events at
 * a labelled window. Each test-side method asks HeadlessWindows for the window's handler flags,
 * copies the matching handler out under the lock and calls it unlocked, so a handler may register
 * handlers or query windows without deadlocking on this mutex. The first three events need the
 * flag the window was built with; the last three only need the window to exist. A true return
 * means the event was accepted even when no handler was registered.
 */
#include "platform/headless/headless_web_view_events.h"

#include "platform/headless/headless_windows.h"

namespace mirval::platform::headless {

void HeadlessWebViewEvents::on_load_failed(std::function<void(const LoadFailure&)> handler) {
  std::lock_guard lock(m_mutex);
  // A later registration replaces the earlier handler; there is one handler per event for all
  // windows.
  m_load_failed = std::move(handler);
}

void HeadlessWebViewEvents::on_context_menu(
    std::function<void(const ContextMenuRequest&)> handler) {
  std::lock_guard lock(m_mutex);
  m_context_menu = std::move(handler);
}

void HeadlessWebViewEvents::on_page_fullscreen(
    std::function<void(const std::string&, bool)> handler) {
  std::lock_guard lock(m_mutex);
  m_fullscreen = std::move(handler);
}

bool HeadlessWebViewEvents::fail_load(const LoadFailure& failure) {
  // handlers() is empty when no window has this label, so a closed or never-built window also
  // yields false.
  auto flags = m_windows.handlers(failure.window_label);
  if (!flags || !flags->load_failures) return false;
  std::function<void(const LoadFailure&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_load_failed;
  }
  if (handler) handler(failure);
  return true;
}

bool HeadlessWebViewEvents::right_click(const ContextMenuRequest& request) {
  auto flags = m_windows.handlers(request.window_label);
  if (!flags || !flags->context_menu) return false;
  std::function<void(const ContextMenuRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_context_menu;
  }
  if (handler) handler(request);
  return true;
}

bool HeadlessWebViewEvents::page_fullscreen(const std::string& window_label, bool fullscreen) {
  auto flags = m_windows.handlers(window_label);
  if (!flags || !flags->page_fullscreen) return false;
  std::function<void(const std::string&, bool)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_fullscreen;
  }
  if (handler) handler(window_label, fullscreen);
  return true;
}

void HeadlessWebViewEvents::on_web_process_ended(
    std::function<void(const std::string&, WebProcessEnd)> handler) {
  std::lock_guard lock(m_mutex);
  m_process_ended = std::move(handler);
}

void HeadlessWebViewEvents::on_page_responsive(
    std::function<void(const std::string&, bool)> handler) {
  std::lock_guard lock(m_mutex);
  m_responsive = std::move(handler);
}

void HeadlessWebViewEvents::on_window_key(std::function<void(const std::string&, WindowKey)> handler) {
  std::lock_guard lock(m_mutex);
  m_window_key = std::move(handler);
}

namespace {

// Runs the handler taken under the lock with `args`, when the window is open.
template <typename Handler, typename... Args>
bool deliver_to_open(HeadlessWindows& windows, const std::string& label, std::mutex& mutex,
                     const Handler& stored, Args&&... args) {
  // Only existence counts here; the returned flags are not checked, unlike fail_load, right_click
  // and page_fullscreen.
  if (!windows.handlers(label)) return false;
  Handler handler;
  {
    std::lock_guard lock(mutex);
    // Copying under the lock keeps a concurrent re-registration from changing the handler while it
    // is being read.
    handler = stored;
  }
  if (handler) handler(label, std::forward<Args>(args)...);
  return true;
}

}  // namespace

bool HeadlessWebViewEvents::end_web_process(const std::string& window_label, WebProcessEnd why) {
  return deliver_to_open(m_windows, window_label, m_mutex, m_process_ended, why);
}

bool HeadlessWebViewEvents::set_page_responsive(const std::string& window_label,
                                                bool responsive) {
  return deliver_to_open(m_windows, window_label, m_mutex, m_responsive, responsive);
}

bool HeadlessWebViewEvents::press_window_key(const std::string& window_label, WindowKey key) {
  return deliver_to_open(m_windows, window_label, m_mutex, m_window_key, key);
}

}  // namespace mirval::platform::headless
