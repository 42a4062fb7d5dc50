#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "common/result.h"
#include "platform/gtk/gtk_dbus_menu.h"
#include "platform/gtk/gtk_object.h"
#include "platform/menus.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace mirval::platform::gtk {

// The item as StatusNotifierItem hosts (KDE Plasma, the AppIndicator extensions, most Wayland
// panels) show it: https://freedesktop.org/wiki/Specifications/StatusNotifierItem/
// The item and its menu are served on the session bus all the while; it shows once it is
// registered with the watcher. Served over GDBus rather than through libayatana-appindicator,
// which has no primary action: a left click there opens the menu, where the program's left click
// shows or hides the main window. UI thread.
class StatusNotifierItem {
 public:
  struct Events {
    std::function<void()> activate;                  // the host's primary action (a left click)
    std::function<void(int x, int y)> context_menu;  // a host that draws no menu of its own
    std::function<void(const std::string& item_id)> menu_click;
  };

  // Connects to the session bus, serves the item and its menu and takes the item's bus name,
  // none of it waiting: `ready` is told the item, or nullptr when there is no session bus or the
  // item cannot be served. Once `cancellable` is cancelled (its owner is gone) `ready` is not
  // called.
  static void create(std::string id, std::string title, Events events, GCancellable* cancellable,
                     std::function<void(std::unique_ptr<StatusNotifierItem>)> ready);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  GDBusConnection* connection() const { return m_connection; }

  // Asks the watcher to show the item; `done` is told whether it agreed.
  void register_with_watcher(std::function<void(bool registered)> done);

  void set_icon(const std::string& png);
  // The unread badge, drawn into the icon itself; none removes it.
  void set_badge(const std::optional<std::string>& png);
  void set_tooltip(const std::string& text);
  void set_menu(const Menu& menu) { m_menu->set_menu(menu); }
  void set_checked(const std::string& item_id, bool checked) {
    m_menu->set_checked(item_id, checked);
  }

 private:
  StatusNotifierItem(GDBusConnection* connection, std::string id, std::string title, Events events);

  void emit(const char* signal, GVariant* parameters = nullptr);
  void update_icon();
  // A new reference to IconPixmap's value.
  GVariant* icon_pixmaps();
  GVariant* property(const std::string& name);

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) noexcept;
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError**, gpointer self) noexcept;

  GDBusConnection* m_connection;  // a reference of our own
  std::string m_bus_name;
  std::string m_id;
  std::string m_title;
  std::string m_tooltip;
  Events m_events;
  GObjectPtr<GdkPixbuf> m_picture;  // the icon as given
  GObjectPtr<GdkPixbuf> m_badge;
  GVariant* m_icon = nullptr;  // a(iiay) of both, sunk; drawn when first read
  unsigned int m_registration = 0;
  std::unique_ptr<DbusMenu> m_menu;
  GCancellable* m_pending = nullptr;  // the last registration asked for
};

}  // namespace mirval::platform::gtk
