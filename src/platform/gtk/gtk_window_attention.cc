#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_launcher_entry.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_tray_badge.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/ui_thread.h"

#include <gtk/gtk.h>

namespace mirval::platform::gtk {
namespace {

// The badge is drawn into the window's icon, which X11 taskbars and switchers show
// (_NET_WM_ICON); attention is the window's urgency hint. Docks, on Wayland too, get the count
// and the main window's urgency through the program's launcher entry.
class GtkWindowAttention final : public WindowAttention {
 public:
  GtkWindowAttention(GtkWindows& windows, TrayBadge& badge, const GtkIdentity& identity)
      : m_windows(windows), m_badge(badge), m_launcher(identity) {}

  Result<void> set_badge(std::string_view window_label,
                         std::optional<std::string_view> badge_png) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> Result<void> {
      GtkAppWindow* window = m_windows.find(window_label);
      if (!window) return Error("window not found");
      TRY(window->set_badge(badge_png));
      if (window_label == "main")
        m_badge.set(badge_png ? std::optional<std::string>(*badge_png) : std::nullopt);
      return {};
    });
  }

  void set_launcher_count(std::uint64_t count) override {
    assert_ui_thread();
    m_windows.loop().call([&] { m_launcher.set_count(count); });
  }

  std::optional<bool> is_active(std::string_view window_label) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> std::optional<bool> {
      GtkAppWindow* window = m_windows.find(window_label);
      if (!window) return std::nullopt;
      return window->is_active();
    });
  }

  Result<void> request_attention(std::string_view window_label) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> Result<void> {
      GtkAppWindow* window = m_windows.find(window_label);
      if (!window) return Error("window not found");
      window->request_attention();
      if (window_label == "main") follow_urgency(window->window());
      return {};
    });
  }

 private:
  // The launcher is urgent while the main window's hint is set; the window clears it when it
  // takes the focus.
  void follow_urgency(GtkWindow* window) {
    m_urgency.disconnect_all();
    m_urgency.connect(window, "notify::urgency-hint",
                      callback([](GtkWindow* w, GParamSpec*, gpointer self) noexcept {
                        static_cast<GtkWindowAttention*>(self)->m_launcher.set_urgent(
                            gtk_window_get_urgency_hint(w));
                      }),
                      this);
    m_launcher.set_urgent(gtk_window_get_urgency_hint(window));
  }

  GtkWindows& m_windows;
  TrayBadge& m_badge;
  GtkLauncherEntry m_launcher;
  SignalScope m_urgency;  // on the main window that last asked for attention
};

// Menus::popup takes GTK's logical pixels, which are CSS pixels of a page at zoom 1.
class GtkWindowScale final : public WindowScale {
 public:
  explicit GtkWindowScale(GtkWindows& windows) : m_windows(windows) {}
  std::optional<double> popup_scale(std::string_view window_label) override {
    assert_ui_thread();
    if (!m_windows.exists(window_label)) return std::nullopt;
    return 1.0;
  }

 private:
  GtkWindows& m_windows;
};

}  // namespace

std::unique_ptr<WindowAttention> make_gtk_window_attention(GtkWindows& windows, TrayBadge& badge,
                                                           const GtkIdentity& identity) {
  return std::make_unique<GtkWindowAttention>(windows, badge, identity);
}

std::unique_ptr<WindowScale> make_gtk_window_scale(GtkWindows& windows) {
  return std::make_unique<GtkWindowScale>(windows);
}

}  // namespace mirval::platform::gtk
