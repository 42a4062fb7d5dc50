#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirval::platform {

// Why a main-frame load failed, in the engine-neutral terms the program decides on.
enum class LoadError {
  // The load was stopped (by the user, a new navigation or the page).
  Cancelled,
  // The navigation policy blocked it or it was handed to a download: not a failure of the page.
  InterruptedByPolicy,
  ConnectionAborted,
  ServerUnreachable,
  Timeout,
  ConnectionReset,
  Disconnected,
  CannotConnect,
  HostNameNotResolved,
  Certificate,
  InvalidResponse,
  RedirectFailed,
  Other,
};

struct LoadFailure {
  std::string window_label;
  // The address whose load failed.
  std::string url;
  LoadError error = LoadError::Other;
  // The server's HTTP status when it answered at all, else 0.
  int http_status = 0;
};

// The page's right click, in window coordinates.
struct ContextMenuRequest {
  std::string window_label;
  std::optional<std::string> link;  // the link under the pointer
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool is_editable = false;
  bool has_selection = false;
};

// Why a window's web process ended; its window shows nothing live until it loads again.
enum class WebProcessEnd {
  Crashed,
  ExceededMemory,
  // The program ended it (a page that did not answer).
  EndedByProgram,
};

// Keys the window takes before its page: the menu key always (the toolkit would take it
// otherwise), the others only while the page cannot (its web process ended or does not answer),
// and the quit key, which no page handles. A live page gets the rest and runs its own shortcuts.
enum class WindowKey { Menu, Reload, Close, Quit };

// Events of the web views of windows built with the matching `handlers` flag. UI thread.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  // Once, at start-up: a main-frame load failed (`handlers.load_failures`).
  virtual void on_load_failed(std::function<void(const LoadFailure& failure)> handler) = 0;
  // Once, at start-up: a right click in the page (`handlers.context_menu`). The engine's own menu
  // never shows.
  virtual void on_context_menu(std::function<void(const ContextMenuRequest& request)> handler) = 0;
  // Once, at start-up: an element of the page entered (true) or left (false) full screen
  // (`handlers.page_fullscreen`). The window itself changes only when the program says so.
  virtual void on_page_fullscreen(
      std::function<void(const std::string& window_label, bool fullscreen)> handler) = 0;
  // Once, at start-up: the web process of a window ended (every window).
  virtual void on_web_process_ended(
      std::function<void(const std::string& window_label, WebProcessEnd why)> handler) = 0;
  // Once, at start-up: a window's page stopped answering (false) or answers again (true).
  virtual void on_page_responsive(
      std::function<void(const std::string& window_label, bool responsive)> handler) = 0;
  // Once, at start-up: a key of WindowKey was pressed in a window.
  virtual void on_window_key(
      std::function<void(const std::string& window_label, WindowKey key)> handler) = 0;
};

}  // namespace mirval::platform
