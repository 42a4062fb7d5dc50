#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/navigation_policy.h"
#include "platform/windows.h"

namespace mirval::platform::headless {

class HeadlessNavigationPolicy;

struct HeadlessWindow {
  WindowSpec spec;
  WindowGeometry geometry;
  std::string url;
  double zoom = 1.0;
  bool focused = false;
  bool minimized = false;
  bool always_on_top = false;
  WindowTheme theme = WindowTheme::System;
  Rgba background;
  std::vector<std::string> evals;
  int cleared_data = 0;
  int reloads = 0;
  int ended_web_processes = 0;
};

// Navigations of a window built with `handlers.navigation` pass the navigation policy first, as
// the engine asks it for loads the program starts too (the first page included); a blocked
// load leaves the page as it was, and a blocked first page leaves "about:blank".
class HeadlessWindows final : public Windows {
 public:
  HeadlessWindows(Recorder& recorder, HeadlessNavigationPolicy& navigation)
      : m_recorder(recorder), m_navigation(navigation) {}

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

  // Test side.
  std::optional<HeadlessWindow> window(std::string_view label) const;
  // The person minimises the window: it keeps its visibility and loses the focus.
  void person_minimizes(std::string_view label);
  // Delivers an event as the desktop would; returns whether a CloseRequested was prevented.
  bool emit(const std::string& label, WindowEventKind kind);
  // A click on the title-bar icon; false when the window has no such button.
  bool click_title_icon(const std::string& label, int x, int y);
  // A navigation the page starts in its main frame (a link, a form, location.href): it passes
  // the policy like any other. Returns the decision.
  NavigationDecision page_navigates(const std::string& label, const std::string& url);
  // The window's web-view handler flags, when it exists.
  std::optional<WebViewHandlers> handlers(std::string_view label) const;

 private:
  Result<void> with_window(std::string_view op, std::string_view label,
                           const std::function<void(HeadlessWindow&)>& change);
  // Asks the policy when the window takes navigations over, then commits an allowed load.
  NavigationDecision load(const std::string& label, const std::string& url);

  Recorder& m_recorder;
  HeadlessNavigationPolicy& m_navigation;
  mutable std::mutex m_mutex;
  std::map<std::string, HeadlessWindow, std::less<>> m_windows;
  std::function<void(const std::string&, WindowEvent&)> m_handler;
  std::function<void(const std::string&, int, int)> m_title_icon;
};

}  // namespace mirval::platform::headless
