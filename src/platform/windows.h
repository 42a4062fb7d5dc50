#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

enum class Visibility { Shown, Hidden };

// Everything a window is built with.
struct WindowSpec {
  std::string label;
  std::string url;
  std::string title = "MIRVAL";
  int width = 1200;
  int height = 800;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool center = true;
  Visibility visibility = Visibility::Shown;
  std::optional<std::string> user_agent;  // none keeps the engine's own
  std::vector<std::string> init_scripts;  // in order, top frame only, before the page's scripts
  std::string background_color = "#FFFFFF";
  bool dark = false;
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
  virtual bool exists(std::string_view label) = 0;
  virtual std::vector<std::string> labels() = 0;

  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> set_always_on_top(std::string_view label, bool on_top) = 0;
  virtual Result<void> close(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) = 0;

  virtual std::optional<WindowGeometry> geometry(std::string_view label) = 0;
  virtual Result<void> set_geometry(std::string_view label, const WindowGeometry& geometry) = 0;

  virtual Result<void> eval(std::string_view label, std::string_view script) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  // The URL of the document committed in the window's web view.
  virtual std::optional<std::string> current_url(std::string_view label) = 0;
  virtual Result<void> clear_browsing_data(std::string_view label) = 0;
  virtual Result<void> set_zoom(std::string_view label, double factor) = 0;

  // Once, at start-up.
  virtual void on_window_event(
      std::function<void(const std::string& label, WindowEvent& event)> handler) = 0;
};

}  // namespace mirval::platform
