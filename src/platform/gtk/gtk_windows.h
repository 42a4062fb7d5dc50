#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/windows.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace mirval::platform {
class RandomSource;
}

namespace mirval::platform::gtk {

class GtkAppWindow;
class GtkEventLoop;
class GtkNavigationPolicy;
class GtkPageBridge;
class GtkWebContext;
class GtkWebPermissions;
class GtkWebTrust;
class GtkWebViewEvents;

// The services the web views report to.
struct GtkWebHooks {
  GtkPageBridge& bridge;
  GtkNavigationPolicy& navigation;
  GtkWebViewEvents& events;
  GtkWebPermissions& permissions;
  GtkWebTrust& trust;
};

// The app windows by label. Every method runs on the UI thread, since GTK may only be touched
// there: exists() and labels(), which any thread may call, are carried there and awaited, and so
// is a misplaced call of the others in a release build (a debug build stops at it).
class GtkWindows final : public Windows {
 public:
  GtkWindows(GtkEventLoop& loop, GtkWebContext& context, GtkWebHooks hooks, RandomSource& random);
  ~GtkWindows() override;

  Result<void> build(const WindowSpec& spec) override;
  bool exists(std::string_view label) override;
  std::vector<std::string> labels() override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> minimize(std::string_view label) override;
  Result<void> set_always_on_top(std::string_view label, bool on_top) override;
  Result<void> close(std::string_view label) override;
  bool is_visible(std::string_view label) override;
  std::optional<bool> is_minimized(std::string_view label) override;
  std::optional<WindowGeometry> geometry(std::string_view label) override;
  Result<void> set_geometry(std::string_view label, const WindowGeometry& geometry) override;
  Result<void> set_fullscreen(std::string_view label, bool fullscreen) override;
  std::optional<bool> is_fullscreen(std::string_view label) override;
  Result<void> set_theme(std::string_view label, WindowTheme theme) override;
  Result<void> set_background(std::string_view label, Rgba color) override;
  Result<void> eval(std::string_view label, std::string_view script) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> reload(std::string_view label) override;
  Result<void> end_web_process(std::string_view label) override;
  std::optional<std::string> current_url(std::string_view label) override;
  Result<void> clear_browsing_data(std::string_view label) override;
  Result<void> set_zoom(std::string_view label, double factor) override;
  void on_window_event(
      std::function<void(const std::string& label, WindowEvent& event)> handler) override;
  void on_title_icon_click(
      std::function<void(const std::string& label, int x, int y)> handler) override;

  // For the other GTK services: the window of a label, of a web view, or null. UI thread.
  GtkAppWindow* find(std::string_view label);
  GtkAppWindow* find(WebKitWebView* view);
  GtkWindow* native_window(std::string_view label);
  WebKitWebView* web_view(std::string_view label);

  // Called by the windows themselves. UI thread.
  void report(const std::string& label, WindowEvent& event);
  void report_title_icon_click(const std::string& label, int x, int y);
  // A window the person closed: it leaves the table now and is destroyed once its signal
  // handlers have returned.
  void remove_closed(const std::string& label);
  GtkEventLoop& loop() { return m_loop; }
  const GtkWebHooks& hooks() const { return m_hooks; }

 private:
  Result<void> with_window(std::string_view label, const std::function<void(GtkAppWindow&)>& f);
  void dispose_later(std::unique_ptr<GtkAppWindow> window);

  GtkEventLoop& m_loop;
  GtkWebContext& m_context;
  GtkWebHooks m_hooks;
  RandomSource& m_random;
  std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> m_windows;
  std::function<void(const std::string&, WindowEvent&)> m_handler;
  std::function<void(const std::string&, int, int)> m_title_icon;
};

}  // namespace mirval::platform::gtk
