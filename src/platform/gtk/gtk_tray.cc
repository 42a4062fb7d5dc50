#include <string>

#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_menu_builder.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_pixbuf.h"

namespace mirval::platform::gtk {
namespace {

// A GtkStatusIcon: an XEmbed system-tray icon. Without a tray host it simply does not show.
class GtkTray final : public Tray {
 public:
  explicit GtkTray(GtkIdentity& identity) : m_identity(identity) {}
  ~GtkTray() override { m_signals.disconnect_all(); }

  Result<void> create(const TraySpec& spec) override {
    auto pixbuf = TRY(pixbuf_from_png(spec.icon_png));
    if (!m_icon) {
      m_icon = adopt(compat::status_icon_new());
      connect_signals();
    }
    compat::status_icon_set_pixbuf(m_icon.get(), pixbuf.get());
    compat::status_icon_set_name(m_icon.get(), m_identity.desktop_id.get().c_str());
    compat::status_icon_set_title(m_icon.get(), m_identity.product_name.c_str());
    compat::status_icon_set_tooltip(m_icon.get(), spec.tooltip.c_str());
    compat::status_icon_set_visible(m_icon.get(), true);
    m_menu = build(spec.menu);
    return {};
  }

  Result<void> set_menu(const Menu& menu) override {
    if (!m_icon) return Error("no tray icon");
    m_menu = build(menu);
    return {};
  }

  Result<void> set_tooltip(std::string_view tooltip) override {
    if (!m_icon) return Error("no tray icon");
    compat::status_icon_set_tooltip(m_icon.get(), std::string(tooltip).c_str());
    return {};
  }

  void set_checked(std::string_view item_id, bool checked) override {
    auto it = m_menu.checks.find(std::string(item_id));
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
  GObjectPtr<GtkStatusIcon> m_icon;
  BuiltMenu m_menu;
  bool m_updating = false;
  std::function<void(const std::string&)> m_click;
  std::function<void(TrayIconEvent)> m_icon_event;
  SignalScope m_signals;
};

}  // namespace

std::unique_ptr<Tray> make_gtk_tray(GtkIdentity& identity) {
  return std::make_unique<GtkTray>(identity);
}

}  // namespace mirval::platform::gtk
