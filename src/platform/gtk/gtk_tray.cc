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
#include "platform/ui_thread.h"

#include <gdk/gdkx.h>

namespace mirval::platform::gtk {
namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";

// The tray in the form the desktop shows: a StatusNotifierItem while a watcher that has a host
// owns its name on the session bus (KDE Plasma, the AppIndicator extensions, Wayland panels),
// else a GtkStatusIcon, the XEmbed system-tray icon of older X11 panels. The choice follows the
// watcher and its hosts as they leave and come back. Without either the icon does not show, and
// shown() says so.
class GtkTray final : public Tray {
 public:
  GtkTray(GtkIdentity& identity, TrayBadge& badge)
      : m_identity(identity), m_badge(badge), m_cancellable(g_cancellable_new()) {
    m_badge.listen([this](const std::optional<std::string>& png) {
      if (m_item) m_item->set_badge(png);
      if (m_icon) compat::status_icon_set_pixbuf(m_icon.get(), status_picture().get());
    });
  }
  ~GtkTray() override {
    m_badge.listen(nullptr);
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    if (m_watch) g_bus_unwatch_name(m_watch);
    if (m_host_signals) g_dbus_connection_signal_unsubscribe(m_item->connection(), m_host_signals);
    m_item.reset();
    m_signals.disconnect_all();
  }

  Result<void> create(const TraySpec& spec) override {
    assert_ui_thread();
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
    assert_ui_thread();
    if (!m_created) return Error("no tray icon");
    m_menu = build(menu);
    m_spec_menu = menu;
    if (m_item) m_item->set_menu(menu);
    return {};
  }

  Result<void> set_tooltip(std::string_view tooltip) override {
    assert_ui_thread();
    if (!m_created) return Error("no tray icon");
    // Every unread count sets the tooltip; only a new text goes to the host.
    if (tooltip == m_tooltip) return {};
    m_tooltip = std::string(tooltip);
    if (m_icon) compat::status_icon_set_tooltip(m_icon.get(), m_tooltip.c_str());
    if (m_item) m_item->set_tooltip(m_tooltip);
    return {};
  }

  void set_checked(std::string_view item_id, bool checked) override {
    assert_ui_thread();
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

  bool shown() override {
    assert_ui_thread();
    return m_shown;
  }
  void on_shown_changed(std::function<void(bool shown)> handler) override {
    m_shown_changed = std::move(handler);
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
    if (m_badge.png()) m_item->set_badge(m_badge.png());
    // A host that comes or goes is asked about again: the signal alone does not say whether
    // another host still shows the item.
    m_host_signals = g_dbus_connection_signal_subscribe(
        m_item->connection(), WATCHER_NAME, WATCHER_NAME, nullptr, WATCHER_PATH, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
           GVariant*, gpointer self) noexcept {
          const std::string name = signal;
          if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
            static_cast<GtkTray*>(self)->ask_for_host();
        },
        this, nullptr);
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
    m_registered = false;
    m_host = false;
    ++m_watcher_round;
    show_status_icon();
  }

  void register_item() {
    const unsigned round = m_watcher_round;
    m_item->register_with_watcher([this, round](bool registered) {
      if (round != m_watcher_round) return;
      m_registered = registered;
      if (registered)
        ask_for_host();
      else
        show_status_icon();
    });
  }

  // IsStatusNotifierHostRegistered, read without waiting; an answer from a watcher that has gone
  // since, or to an older question, is dropped.
  void ask_for_host() {
    if (!m_item || !m_registered) return;
    struct Question {
      GtkTray* tray;
      unsigned round;
      unsigned asked;
    };
    auto* question = new Question{this, m_watcher_round, ++m_host_question};
    g_dbus_connection_call(
        m_item->connection(), WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
          std::unique_ptr<Question> q(static_cast<Question*>(data));
          GError* raw = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
          GErrorPtr error(raw);
          // Cancelled only when the tray is gone.
          if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          bool host = false;
          if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            host =
                g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
          }
          GtkTray* tray = q->tray;
          if (q->round != tray->m_watcher_round || q->asked != tray->m_host_question) return;
          tray->host_answered(host);
        },
        question);
  }

  void host_answered(bool host) {
    m_host = host;
    // A watcher without a host shows nothing; an XEmbed tray may still show the icon.
    if (item_shown())
      hide_status_icon();
    else
      show_status_icon();
  }

  bool item_shown() const { return m_watcher && m_registered && m_host; }

  void update_shown() {
    const bool embedded = m_icon && compat::status_icon_get_visible(m_icon.get()) &&
                          compat::status_icon_is_embedded(m_icon.get());
    const bool now = item_shown() || embedded;
    if (now == m_shown) return;
    m_shown = now;
    if (m_shown_changed) m_shown_changed(now);
  }

  void show_status_icon() {
    // XEmbed trays exist only on X11; a Wayland session shows StatusNotifierItems or nothing.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return update_shown();
    if (!m_icon) {
      m_icon = adopt(compat::status_icon_new());
      connect_signals();
    }
    apply_status_icon();
    compat::status_icon_set_visible(m_icon.get(), true);
    update_shown();
  }

  void hide_status_icon() {
    if (m_icon) compat::status_icon_set_visible(m_icon.get(), false);
    update_shown();
  }

  // The XEmbed icon with the unread badge in its own pixels.
  GObjectPtr<GdkPixbuf> status_picture() const {
    if (m_badge.png()) {
      if (auto badge = pixbuf_from_png(*m_badge.png()))
        return with_badge(m_pixbuf.get(), badge->get());
    }
    return retain(m_pixbuf.get());
  }

  void apply_status_icon() {
    compat::status_icon_set_pixbuf(m_icon.get(), status_picture().get());
    compat::status_icon_set_name(m_icon.get(), m_identity.desktop_id.get().c_str());
    compat::status_icon_set_title(m_icon.get(), m_identity.product_name.c_str());
    compat::status_icon_set_tooltip(m_icon.get(), m_tooltip.c_str());
  }

  void connect_signals() {
    // A system tray embeds the icon, or lets it go when it quits.
    m_signals.connect(m_icon.get(), "notify::embedded",
                      callback([](GtkStatusIcon*, GParamSpec*, gpointer self) noexcept {
                        static_cast<GtkTray*>(self)->update_shown();
                      }),
                      this);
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
  guint m_host_signals = 0;
  bool m_watcher = false;        // a watcher owns its name, as last heard
  bool m_registered = false;     // the item is registered with that watcher
  bool m_host = false;           // that watcher has a host, as last answered
  unsigned m_watcher_round = 0;  // counts the watchers that went
  unsigned m_host_question = 0;  // the last host question asked
  bool m_shown = false;
  std::function<void(bool)> m_shown_changed;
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
