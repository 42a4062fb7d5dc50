#include <memory>
#include <string>

#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_menu_builder.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_pixbuf.h"
#include "platform/gtk/gtk_status_notifier.h"
#include "platform/gtk/gtk_tray_badge.h"

#include <gdk/gdkx.h>

namespace mirval::platform::gtk {
namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

// The tray in the form the desktop shows: a StatusNotifierItem while a watcher owns its name on
// the session bus (KDE Plasma, the AppIndicator extensions, Wayland panels), else a GtkStatusIcon,
// the XEmbed system-tray icon of older X11 panels. The choice follows the watcher as it leaves and
// comes back. Without either host the icon simply does not show.
class GtkTray final : public Tray {
 public:
  GtkTray(GtkIdentity& identity, TrayBadge& badge)
      : m_identity(identity), m_badge(badge), m_cancellable(g_cancellable_new()) {
    m_badge.listen([this](const std::optional<std::string>& png) {
      if (m_item) m_item->set_overlay(png);
    });
  }
  ~GtkTray() override {
    m_badge.listen(nullptr);
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    if (m_watch) g_bus_unwatch_name(m_watch);
    m_item.reset();
    m_signals.disconnect_all();
  }

  Result<void> create(const TraySpec& spec) override {
    m_pixbuf = TRY(pixbuf_from_png(spec.icon_png, KEPT_ICON_SIDE));
    m_icon_png = spec.icon_png;
    m_tooltip = spec.tooltip;
    m_menu = build(spec.menu);
    m_spec_menu = spec.menu;
    if (m_created) {
      if (m_icon) apply_status_icon();
      if (m_item) {
        m_item->set_icon(m_icon_png);
        m_item->set_tooltip(m_tooltip);
        m_item->set_menu(spec.menu);
      }
      return {};
    }
    m_created = true;
    start_item();
    return {};
  }

  Result<void> set_menu(const Menu& menu) override {
    if (!m_created) return Error("no tray icon");
    m_menu = build(menu);
    m_spec_menu = menu;
    if (m_item) m_item->set_menu(menu);
    return {};
  }

  Result<void> set_tooltip(std::string_view tooltip) override {
    if (!m_created) return Error("no tray icon");
    // Every unread count sets the tooltip; only a new text goes to the host.
    if (tooltip == m_tooltip) return {};
    m_tooltip = std::string(tooltip);
    if (m_icon) compat::status_icon_set_tooltip(m_icon.get(), m_tooltip.c_str());
    if (m_item) m_item->set_tooltip(m_tooltip);
    return {};
  }

  void set_checked(std::string_view item_id, bool checked) override {
    const std::string id(item_id);
    if (m_item) m_item->set_checked(id, checked);
    // Kept for an item that is not served yet.
    mark(m_spec_menu.entries, id, checked);
    auto it = m_menu.checks.find(id);
    if (it == m_menu.checks.end()) return;
    // Setting the mark activates the item in GTK; that is no click of the person's.
    m_updating = true;
    gtk_check_menu_item_set_active(it->second, checked);
    m_updating = false;
  }

  void on_menu_click(std::function<void(const std::string& item_id)> handler) override {
    m_click = std::move(handler);
  }
  void on_icon_event(std::function<void(TrayIconEvent)> handler) override {
    m_icon_event = std::move(handler);
  }

 private:
  BuiltMenu build(const Menu& menu) {
    return build_menu(menu, [this](const std::string& id) {
      if (!m_updating && m_click) m_click(id);
    });
  }

  static void mark(std::vector<MenuEntry>& entries, const std::string& id, bool checked) {
    for (auto& entry : entries) {
      if (entry.kind == MenuEntryKind::Check && entry.id == id) entry.checked = checked;
      mark(entry.children, id, checked);
    }
  }

  // The item is served from the start, whether or not a watcher shows it yet; no session bus
  // leaves the XEmbed icon alone. Nothing here waits on the bus: the icon the desktop shows is
  // chosen as its answers come.
  void start_item() {
    StatusNotifierItem::Events events;
    events.activate = [this] { icon_event(TrayIconEvent::LeftClick); };
    events.context_menu = [this](int, int) {
      // Only hosts that draw no menu of their own ask for this one.
      if (m_menu.menu) gtk_menu_popup_at_pointer(GTK_MENU(m_menu.menu.get()), nullptr);
    };
    events.menu_click = [this](const std::string& id) {
      if (m_click) m_click(id);
    };
    StatusNotifierItem::create(
        m_identity.app_id, m_identity.product_name, std::move(events), m_cancellable,
        [this](std::unique_ptr<StatusNotifierItem> item) { item_ready(std::move(item)); });
  }

  void item_ready(std::unique_ptr<StatusNotifierItem> item) {
    if (!item) {
      show_status_icon();
      return;
    }
    m_item = std::move(item);
    m_item->set_icon(m_icon_png);
    m_item->set_tooltip(m_tooltip);
    m_item->set_menu(m_spec_menu);
    if (m_badge.png()) m_item->set_overlay(m_badge.png());
    // The first report says whether a watcher is there now.
    m_watch = g_bus_watch_name_on_connection(
        m_item->connection(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) noexcept {
          static_cast<GtkTray*>(self)->watcher_appeared();
        },
        [](GDBusConnection*, const gchar*, gpointer self) noexcept {
          static_cast<GtkTray*>(self)->watcher_vanished();
        },
        this, nullptr);
  }

  void watcher_appeared() {
    if (m_watcher) return;
    m_watcher = true;
    register_item();
  }

  void watcher_vanished() {
    m_watcher = false;
    show_status_icon();
  }

  void register_item() {
    m_item->register_with_watcher([this](bool registered) {
      if (registered)
        hide_status_icon();
      else
        show_status_icon();
    });
  }

  void show_status_icon() {
    // XEmbed trays exist only on X11; a Wayland session shows StatusNotifierItems or nothing.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
    if (!m_icon) {
      m_icon = adopt(compat::status_icon_new());
      connect_signals();
    }
    apply_status_icon();
    compat::status_icon_set_visible(m_icon.get(), true);
  }

  void hide_status_icon() {
    if (m_icon) compat::status_icon_set_visible(m_icon.get(), false);
  }

  void apply_status_icon() {
    compat::status_icon_set_pixbuf(m_icon.get(), m_pixbuf.get());
    compat::status_icon_set_name(m_icon.get(), m_identity.desktop_id.get().c_str());
    compat::status_icon_set_title(m_icon.get(), m_identity.product_name.c_str());
    compat::status_icon_set_tooltip(m_icon.get(), m_tooltip.c_str());
  }

  void connect_signals() {
    m_signals.connect(m_icon.get(), "activate",
                      callback([](GtkStatusIcon*, gpointer self) noexcept {
                        static_cast<GtkTray*>(self)->icon_event(TrayIconEvent::LeftClick);
                      }),
                      this);
    m_signals.connect(
        m_icon.get(), "button-press-event",
        callback([](GtkStatusIcon*, GdkEventButton* e, gpointer self) noexcept -> gboolean {
          if (e->button == 1 && e->type == GDK_2BUTTON_PRESS)
            static_cast<GtkTray*>(self)->icon_event(TrayIconEvent::DoubleClick);
          return FALSE;
        }),
        this);
    // The menu opens on a right click only.
    m_signals.connect(
        m_icon.get(), "popup-menu",
        callback([](GtkStatusIcon* icon, guint button, guint time, gpointer self) noexcept {
          auto* tray = static_cast<GtkTray*>(self);
          if (tray->m_menu.menu)
            compat::status_icon_popup_menu(icon, GTK_MENU(tray->m_menu.menu.get()), button, time);
        }),
        this);
  }

  void icon_event(TrayIconEvent event) {
    if (m_icon_event) m_icon_event(event);
  }

  GtkIdentity& m_identity;
  TrayBadge& m_badge;
  bool m_created = false;
  std::string m_icon_png;
  std::string m_tooltip;
  GObjectPtr<GdkPixbuf> m_pixbuf;
  GObjectPtr<GtkStatusIcon> m_icon;  // made the first time the XEmbed icon is needed
  GCancellable* m_cancellable;       // cancelled when the tray goes, with the item's set-up
  Menu m_spec_menu;                  // the menu as last given, for an item served later
  std::unique_ptr<StatusNotifierItem> m_item;
  guint m_watch = 0;
  bool m_watcher = false;  // a watcher owns its name, as last heard
  BuiltMenu m_menu;
  bool m_updating = false;
  std::function<void(const std::string&)> m_click;
  std::function<void(TrayIconEvent)> m_icon_event;
  SignalScope m_signals;
};

}  // namespace

std::unique_ptr<Tray> make_gtk_tray(GtkIdentity& identity, TrayBadge& badge) {
  return std::make_unique<GtkTray>(identity, badge);
}

}  // namespace mirval::platform::gtk
