#pragma once

#include <functional>
#include <string>

namespace mirval::platform {

enum class NavigationDecision { Allow, Block };

// A navigation of a window's main frame, or a page's request for a new window. Loads inside
// iframes are the page's own business and never reach the program.
struct NavigationRequest {
  std::string window_label;
  // The address as the engine reports it (serialized URL text).
  std::string url;
};

// The program's say over where a window's main frame goes, for windows built with
// `handlers.navigation`. Both handlers run on the UI thread and answer at once.
class NavigationPolicy {
 public:
  virtual ~NavigationPolicy() = default;
  // Once, at start-up: every main-frame navigation, redirects included. Block leaves the
  // current page as it was; a blocked load is not a load failure.
  virtual void on_navigation(
      std::function<NavigationDecision(const NavigationRequest& request)> handler) = 0;
  // Once, at start-up: window.open, target="_blank" and the like. The engine never opens a
  // window of its own; the program does what it wants with the address.
  virtual void on_new_window(std::function<void(const NavigationRequest& request)> handler) = 0;
};

}  // namespace mirval::platform
