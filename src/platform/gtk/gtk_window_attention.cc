#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_tray_badge.h"
#include "platform/gtk/gtk_windows.h"

namespace mirval::platform::gtk {
namespace {

// The badge is drawn into the window's icon, which taskbars and switchers show
// (_NET_WM_ICON); attention is the window's urgency hint.
class GtkWindowAttention final : public WindowAttention {
 public:
  GtkWindowAttention(GtkWindows& windows, TrayBadge& badge) : m_windows(windows), m_badge(badge) {}

  Result<void> set_badge(std::string_view window_label,
                         std::optional<std::string_view> badge_png) override {
    return m_windows.loop().call([&]() -> Result<void> {
      GtkAppWindow* window = m_windows.find(window_label);
      if (!window) return Error("window not found");
      TRY(window->set_badge(badge_png));
      if (window_label == "main")
        m_badge.set(badge_png ? std::optional<std::string>(*badge_png) : std::nullopt);
      return {};
    });
  }

  std::optional<bool> is_active(std::string_view window_label) override {
    return m_windows.loop().call([&]() -> std::optional<bool> {
      GtkAppWindow* window = m_windows.find(window_label);
      if (!window) return std::nullopt;
      return window->is_active();
    });
  }

  Result<void> request_attention(std::string_view window_label) override {
    return m_windows.loop().call([&]() -> Result<void> {
      GtkAppWindow* window = m_windows.find(window_label);
      if (!window) return Error("window not found");
      window->request_attention();
      return {};
    });
  }

 private:
  GtkWindows& m_windows;
  TrayBadge& m_badge;
};

// Menus::popup takes GTK's logical pixels, which are CSS pixels of a page at zoom 1.
class GtkWindowScale final : public WindowScale {
 public:
  explicit GtkWindowScale(GtkWindows& windows) : m_windows(windows) {}
  std::optional<double> popup_scale(std::string_view window_label) override {
    if (!m_windows.exists(window_label)) return std::nullopt;
    return 1.0;
  }

 private:
  GtkWindows& m_windows;
};

}  // namespace

std::unique_ptr<WindowAttention> make_gtk_window_attention(GtkWindows& windows, TrayBadge& badge) {
  return std::make_unique<GtkWindowAttention>(windows, badge);
}

std::unique_ptr<WindowScale> make_gtk_window_scale(GtkWindows& windows) {
  return std::make_unique<GtkWindowScale>(windows);
}

}  // namespace mirval::platform::gtk
