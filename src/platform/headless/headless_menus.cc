/*
 * Records menu creation and popups by entry count, keeps the last popup the recorder let through,
 * and lets a test click an item to run every registered handler.
 */
#include "platform/headless/headless_menus.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

std::string menu_summary(const Menu& menu) {
  return std::to_string(menu.entries.size()) + " entries";
}

Result<void> HeadlessMenus::create(const Menu& menu) {
  assert_ui_thread();
  return m_recorder.call("menus.create", menu_summary(menu));
}

Result<void> HeadlessMenus::popup(std::string_view window_label, const Menu& menu, int x, int y) {
  assert_ui_thread();
  TRY(m_recorder.call("menus.popup", std::string(window_label) + " " + std::to_string(x) + "," +
                                         std::to_string(y) + " " + menu_summary(menu)));
  std::lock_guard lock(m_mutex);
  // Kept only after the recorder accepts, so a failed popup leaves the earlier menu in place.
  m_last_popup = menu;
  return {};
}

void HeadlessMenus::on_menu_event(std::function<void(const std::string& item_id)> handler) {
  std::lock_guard lock(m_mutex);
  m_handlers.push_back(std::move(handler));
}

std::optional<Menu> HeadlessMenus::last_popup() const {
  std::lock_guard lock(m_mutex);
  return m_last_popup;
}

void HeadlessMenus::click(const std::string& item_id) {
  // Copied and run without the lock, in registration order, so a handler may register another; one
  // added during a click first runs on the next click.
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lock(m_mutex);
    handlers = m_handlers;
  }
  for (auto& h : handlers) h(item_id);
}

}  // namespace mirval::platform::headless
