/*
 * Shows pop-up menus over app windows and passes clicked item ids to every registered handler. All
 * GTK work runs through the windows' event loop call. create only builds a menu with a no-op
 * handler, to check it can be made, and then drops it. popup keeps the latest menu in m_shown.
 */
#include <vector>

#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_menu_builder.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

// Pop-up menus of the app windows. The menu shown last stays alive until the next one.
class GtkMenus final : public Menus {
 public:
  explicit GtkMenus(GtkWindows& windows) : m_windows(windows) {}

  Result<void> create(const Menu& menu) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> Result<void> {
      BuiltMenu built = build_menu(menu, [](const std::string&) {});
      if (!built.menu) return Error("the menu could not be made");
      return {};
    });
  }

  Result<void> popup(std::string_view window_label, const Menu& menu, int x, int y) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> Result<void> {
      WebKitWebView* view = m_windows.web_view(window_label);
      if (!view) return Error("window not found");
      GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
      if (!target) return Error("the window is not shown");
      // Assigning replaces m_shown, which destroys the previous menu through WidgetDestroy.
      m_shown = build_menu(menu, [this](const std::string& id) { report(id); });
      gtk_menu_attach_to_widget(GTK_MENU(m_shown.menu.get()), GTK_WIDGET(view), nullptr);
      // A 1×1 rectangle at (x, y) in the view's window. The north-west gravities put the menu's
      // top-left corner at that point.
      const GdkRectangle at{x, y, 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(m_shown.menu.get()), target, &at, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
      return {};
    });
  }

  void on_menu_event(std::function<void(const std::string& item_id)> handler) override {
    // Handlers accumulate and are never replaced; each one gets every id.
    m_windows.loop().call([&] { m_handlers.push_back(std::move(handler)); });
  }

 private:
  void report(const std::string& id) {
    // Iterates a copy, so a handler that registers another one cannot invalidate the loop.
    auto handlers = m_handlers;
    for (auto& h : handlers) h(id);
  }

  GtkWindows& m_windows;
  BuiltMenu m_shown;
  std::vector<std::function<void(const std::string&)>> m_handlers;
};

}  // namespace

std::unique_ptr<Menus> make_gtk_menus(GtkWindows& windows) {
  return std::make_unique<GtkMenus>(windows);
}

}  // namespace mirval::platform::gtk
