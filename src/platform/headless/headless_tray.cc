/*
 * Keeps the tray's spec in memory once create succeeds and records every change. set_menu and
 * set_tooltip are recorded and then fail with "no tray icon" if no spec exists yet. Menu clicks,
 * icon events and the host's presence are driven by the test. Each handler is copied under the
 * lock and run after it is released.
 */
#include "platform/headless/headless_tray.h"

#include "platform/headless/headless_menus.h"
#include "platform/ui_thread.h"

namespace mirval::platform::headless {
namespace {

// Walks the whole menu tree, including every entry's children. Each check entry with the id is set
// to `to`, or flipped when `to` is nullopt. Other kinds of entry with the id are left alone.
void flip_check(std::vector<MenuEntry>& entries, const std::string& id, std::optional<bool> to) {
  for (auto& e : entries) {
    if (e.kind == MenuEntryKind::Check && e.id == id) e.checked = to ? *to : !e.checked;
    flip_check(e.children, id, to);
  }
}

}  // namespace

Result<void> HeadlessTray::create(const TraySpec& spec) {
  assert_ui_thread();
  TRY(m_recorder.call("tray.create", spec.id + " " + spec.tooltip + " " + menu_summary(spec.menu)));
  std::lock_guard lock(m_mutex);
  m_spec = spec;
  return {};
}

Result<void> HeadlessTray::set_menu(const Menu& menu) {
  assert_ui_thread();
  TRY(m_recorder.call("tray.set_menu", menu_summary(menu)));
  std::lock_guard lock(m_mutex);
  if (!m_spec) return Error("no tray icon");
  m_spec->menu = menu;
  return {};
}

Result<void> HeadlessTray::set_tooltip(std::string_view tooltip) {
  assert_ui_thread();
  TRY(m_recorder.call("tray.set_tooltip", tooltip));
  std::lock_guard lock(m_mutex);
  if (!m_spec) return Error("no tray icon");
  m_spec->tooltip = std::string(tooltip);
  return {};
}

void HeadlessTray::set_checked(std::string_view item_id, bool checked) {
  assert_ui_thread();
  m_recorder.record("tray.set_checked " + std::string(item_id) + (checked ? " on" : " off"));
  std::lock_guard lock(m_mutex);
  // Without a spec, this only records the call.
  if (m_spec) flip_check(m_spec->menu.entries, std::string(item_id), checked);
}

void HeadlessTray::on_menu_click(std::function<void(const std::string& item_id)> handler) {
  std::lock_guard lock(m_mutex);
  m_click = std::move(handler);
}

void HeadlessTray::on_icon_event(std::function<void(TrayIconEvent)> handler) {
  std::lock_guard lock(m_mutex);
  m_icon = std::move(handler);
}

bool HeadlessTray::created() const {
  std::lock_guard lock(m_mutex);
  return m_spec.has_value();
}

std::optional<TraySpec> HeadlessTray::spec() const {
  std::lock_guard lock(m_mutex);
  return m_spec;
}

void HeadlessTray::click(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(m_mutex);
    // The mark flips before the handler runs, so the handler sees the new state.
    if (m_spec) flip_check(m_spec->menu.entries, item_id, std::nullopt);
    handler = m_click;
  }
  if (handler) handler(item_id);
}

void HeadlessTray::icon_event(TrayIconEvent event) {
  std::function<void(TrayIconEvent)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_icon;
  }
  if (handler) handler(event);
}

bool HeadlessTray::shown() {
  assert_ui_thread();
  std::lock_guard lock(m_mutex);
  // Shown requires both a created icon and a host; the host is present by default.
  return m_spec && m_host;
}

void HeadlessTray::on_shown_changed(std::function<void(bool shown)> handler) {
  std::lock_guard lock(m_mutex);
  m_shown_changed = std::move(handler);
}

void HeadlessTray::set_shown(bool shown) {
  m_recorder.record(std::string("tray.host ") + (shown ? "on" : "off"));
  std::function<void(bool)> handler;
  bool changed = false;
  {
    std::lock_guard lock(m_mutex);
    const bool before = m_spec && m_host;
    m_host = shown;
    // The handler fires only when the combined state changes. For example, set_shown(false) before
    // create changes nothing, so no handler is called.
    changed = before != (m_spec && m_host);
    handler = m_shown_changed;
  }
  if (changed && handler) handler(shown);
}

}  // namespace mirval::platform::headless
