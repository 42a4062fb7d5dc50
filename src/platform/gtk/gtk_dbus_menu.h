#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/menus.h"

namespace mirval::platform::gtk {

// A program menu exported as com.canonical.dbusmenu, the menu a StatusNotifierItem host shows:
// https://github.com/AyatanaIndicators/libdbusmenu/blob/master/libdbusmenu-glib/dbus-menu.xml
// UI thread: the host's calls are served on the thread that exported the menu.
class DbusMenu {
 public:
  DbusMenu(GDBusConnection* connection, std::string path,
           std::function<void(const std::string& item_id)> on_click);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // False when the object could not be exported.
  bool exported() const { return m_registration != 0; }
  const std::string& path() const { return m_path; }

  // Replaces the whole menu; hosts are told to fetch the new layout.
  void set_menu(const Menu& menu);
  void set_checked(const std::string& item_id, bool checked);

 private:
  struct Node {
    MenuEntryKind kind = MenuEntryKind::Item;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
    std::vector<int> children;
  };

  void add(const std::vector<MenuEntry>& entries, int parent);
  GVariant* properties(int node) const;
  GVariant* layout(int node, int depth) const;
  void clicked(int node);
  void emit_toggle(int node);
  bool has_node(int node) const;

  // The host's calls of com.canonical.dbusmenu, one method each; every one answers `invocation`.
  void call_get_layout(GVariant* parameters, GDBusMethodInvocation* invocation);
  void call_get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation);
  void call_get_property(GVariant* parameters, GDBusMethodInvocation* invocation);
  void call_event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void call_event_group(GVariant* parameters, GDBusMethodInvocation* invocation);

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) noexcept;
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError**, gpointer self) noexcept;

  GDBusConnection* m_connection;
  std::string m_path;
  std::function<void(const std::string&)> m_on_click;
  unsigned int m_registration = 0;
  unsigned int m_revision = 0;
  // Node 0 is the root; the others are numbered in menu order.
  std::vector<Node> m_nodes;
  std::map<std::string, int> m_by_id;
};

}  // namespace mirval::platform::gtk
