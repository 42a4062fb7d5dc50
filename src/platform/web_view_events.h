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
};

}  // namespace mirval::platform
