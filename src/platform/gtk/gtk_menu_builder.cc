/*
 * Builds a GtkMenu tree from a program Menu. fill walks the entries recursively, with submenus
 * going into their own GtkMenu. Every activatable item shares one heap handler through a
 * shared_ptr. Each item carries its own ItemData, which is deleted when its signal handler goes
 * away. build_menu owns the root through a ref_sink'd reference that WidgetDestroy later destroys
 * and releases.
 */
#include "platform/gtk/gtk_menu_builder.h"

#include <memory>

#include "platform/gtk/gtk_accelerator.h"
#include "platform/gtk/gtk_compat.h"

namespace mirval::platform::gtk {
namespace {

// One per Item or Check entry: its id, plus a share of the menu's single click handler.
struct ItemData {
  std::string id;
  std::shared_ptr<std::function<void(const std::string&)>> on_click;
};

// Only shows the shortcut on the label. Alt maps to GDK_MOD1_MASK. An unparsable text or an
// unknown key name shows nothing.
void show_accelerator(GtkWidget* item, const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return;
  const guint key = gdk_keyval_from_name(parsed->key.c_str());
  if (key == GDK_KEY_VoidSymbol) return;
  guint mods = 0;
  if (parsed->modifiers & static_cast<std::uint8_t>(Modifier::Control)) mods |= GDK_CONTROL_MASK;
  if (parsed->modifiers & static_cast<std::uint8_t>(Modifier::Shift)) mods |= GDK_SHIFT_MASK;
  if (parsed->modifiers & static_cast<std::uint8_t>(Modifier::Alt)) mods |= GDK_MOD1_MASK;
  if (parsed->modifiers & static_cast<std::uint8_t>(Modifier::Super)) mods |= GDK_SUPER_MASK;
  // The child is the label made by gtk_menu_item_new_with_label; any other child is left
  // untouched.
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, static_cast<GdkModifierType>(mods));
}

// Check items from every submenu land in the one `built.checks` map, so a repeated id keeps the
// last item.
void fill(GtkWidget* menu, const std::vector<MenuEntry>& entries, BuiltMenu& built,
          const std::shared_ptr<std::function<void(const std::string&)>>& on_click) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntryKind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntryKind::Submenu: {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        GtkWidget* sub = gtk_menu_new();
        fill(sub, entry.children, built, on_click);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        break;
      }
      case MenuEntryKind::Check:
        item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        built.checks[entry.id] = GTK_CHECK_MENU_ITEM(item);
        break;
      case MenuEntryKind::Item:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    // Separators keep GTK's default sensitivity.
    if (entry.kind != MenuEntryKind::Separator) gtk_widget_set_sensitive(item, entry.enabled);
    // Submenu headers get no activate handler; only leaf items report ids.
    if (entry.kind == MenuEntryKind::Item || entry.kind == MenuEntryKind::Check) {
      if (!entry.accelerator.empty()) show_accelerator(item, entry.accelerator);
      // The item's data goes with its handler.
      g_signal_connect_data(
          item, "activate", callback([](GtkMenuItem*, gpointer data) noexcept {
            // Runs on activation; a check item has already toggled by then.
            auto* d = static_cast<ItemData*>(data);
            (*d->on_click)(d->id);
          }),
          new ItemData{entry.id, on_click},
          [](gpointer data, GClosure*) noexcept { delete static_cast<ItemData*>(data); },
          GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

}  // namespace

// A null pointer is a no-op. Otherwise destroy tears the widget down, and unref drops the
// reference taken by g_object_ref_sink.
void WidgetDestroy::operator()(GtkWidget* widget) const noexcept {
  if (!widget) return;
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}

BuiltMenu build_menu(const Menu& menu, std::function<void(const std::string& id)> on_click) {
  BuiltMenu built;
  GtkWidget* raw = gtk_menu_new();
  // Sinks the floating reference so the WidgetPtr owns a real one that WidgetDestroy can release.
  g_object_ref_sink(raw);
  built.menu = WidgetPtr(raw);
  // Shared so the handler outlives build_menu for as long as any item's ItemData holds it.
  auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(on_click));
  fill(built.menu.get(), menu.entries, built, shared);
  // Shows every item in advance, so the menu pops up fully populated.
  gtk_widget_show_all(built.menu.get());
  return built;
}

}  // namespace mirval::platform::gtk
