#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

enum class Visibility { Shown, Hidden };

// The preferred light or dark look of a window's title bar and of the program's menus; System
// leaves it to the desktop.
enum class WindowTheme { Light, Dark, System };

struct Rgba {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  std::uint8_t a = 255;
  bool operator==(const Rgba&) const = default;
};

// Whether a window takes the keyboard focus when it shows. A window that opens by itself (a
// question from the background) leaves the keyboard where the person is typing and asks for
// attention instead; the person moves to it on purpose.
enum class ShowFocus { Take, Leave };

// What the window is to the desktop's assistive technologies.
enum class WindowKind { Normal, Dialog };

// Settings of the window's web view. Each one the engine lacks is skipped by the backend.
struct WebViewSettings {
  // Media may start without a user gesture.
  bool autoplay_without_gesture = true;
  // Timers of a hidden page keep their rate.
  bool throttle_background_timers = false;
  // The engine's own zoom by pinch or Ctrl and the wheel.
  bool zoom_gestures = false;
  // Back and forward by a swipe.
  bool swipe_navigation = false;
  // The engine's own keyboard shortcuts (reload, find, zoom); the program's actions replace them.
  bool engine_shortcuts = false;
  // The engine's status bubble with the address under the pointer.
  bool status_bar = false;
};

// Which web-view events the program takes over in this window. An event that is not taken
// over keeps the engine's own behaviour and is not reported.
struct WebViewHandlers {
  // Main-frame navigations and new-window requests go to NavigationPolicy.
  bool navigation = false;
  // Main-frame load failures go to WebViewEvents::on_load_failed.
  bool load_failures = false;
  // Downloads go to Downloads::on_download.
  bool downloads = false;
  // A page element entering or leaving full screen goes to WebViewEvents::on_page_fullscreen.
  bool page_fullscreen = false;
  // The engine's context menu never shows; the request goes to WebViewEvents::on_context_menu.
  bool context_menu = false;
  // The title bar carries the program's icon as a button; clicks go to on_title_icon_click.
  bool title_icon_menu = false;
};

// Everything a window is built with.
struct UserAgentProduct {
  std::string name;
  std::string version;
  bool operator==(const UserAgentProduct&) const = default;
};

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title = "MIRVAL";
  // The accessible name of the title-bar icon of `handlers.title_icon_menu`.
  std::string title_icon_name;
  // Inner size in logical pixels; a minimum of 0 x 0 sets none.
  int width = 1200;
  int height = 800;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool always_on_top = false;
  bool center = true;
  Visibility visibility = Visibility::Shown;
  ShowFocus show_focus = ShowFocus::Take;
  WindowKind kind = WindowKind::Normal;
  WindowTheme theme = WindowTheme::System;
  // The window's and the web view's background before the page paints.
  Rgba background;
  // PNG bytes of the window icon; empty keeps the desktop's default. A picture that cannot be
  // decoded fails the build.
  std::string icon_png;
  // Added after the engine's own user agent as a product token, "<name>/<version>"; none leaves
  // the engine's user agent as it is.
  std::optional<UserAgentProduct> user_agent_product;
  std::vector<std::string> init_scripts;  // in order, top frame only, before the page's scripts
  WebViewSettings settings;
  WebViewHandlers handlers;
  double zoom = 1.0;
};

// The six aspects the window-state service keeps.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

enum class WindowEventKind { CloseRequested, Focused, Unfocused, Moved, Resized, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: set to true to keep the window open.
  bool* prevent_close = nullptr;
};

// App windows, each with one web view, found by label. UI thread unless stated.
class Windows {
 public:
  virtual ~Windows() = default;

  virtual Result<void> build(const WindowSpec& spec) = 0;
  // These two on any thread: background checks ask whether a window is already open.
  virtual bool exists(std::string_view label) = 0;
  virtual std::vector<std::string> labels() = 0;

  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  // Minimises (iconifies) the window; a hidden one shows minimised, so the taskbar has it.
  virtual Result<void> minimize(std::string_view label) = 0;
  virtual Result<void> set_always_on_top(std::string_view label, bool on_top) = 0;
  virtual Result<void> close(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) = 0;
  // Whether the window is minimised (iconified); none when it is gone or it cannot be told.
  virtual std::optional<bool> is_minimized(std::string_view label) = 0;

  virtual std::optional<WindowGeometry> geometry(std::string_view label) = 0;
  virtual Result<void> set_geometry(std::string_view label, const WindowGeometry& geometry) = 0;
  virtual Result<void> set_fullscreen(std::string_view label, bool fullscreen) = 0;
  // None when the window is gone or its state cannot be read.
  virtual std::optional<bool> is_fullscreen(std::string_view label) = 0;
  virtual Result<void> set_theme(std::string_view label, WindowTheme theme) = 0;
  virtual Result<void> set_background(std::string_view label, Rgba color) = 0;

  virtual Result<void> eval(std::string_view label, std::string_view script) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  virtual Result<void> reload(std::string_view label) = 0;
  // Ends the window's web process (a page that does not answer); the end is reported as
  // WebProcessEnd::EndedByProgram.
  virtual Result<void> end_web_process(std::string_view label) = 0;
  // The URL of the document committed in the window's web view.
  virtual std::optional<std::string> current_url(std::string_view label) = 0;
  virtual Result<void> clear_browsing_data(std::string_view label) = 0;
  virtual Result<void> set_zoom(std::string_view label, double factor) = 0;

  // Once, at start-up.
  virtual void on_window_event(
      std::function<void(const std::string& label, WindowEvent& event)> handler) = 0;
  // Once, at start-up: a click on the title-bar icon of a window built with
  // `handlers.title_icon_menu`, at window coordinates (where a menu should pop up).
  virtual void on_title_icon_click(
      std::function<void(const std::string& label, int x, int y)> handler) = 0;
};

}  // namespace mirval::platform
