#pragma once

#include <functional>

#include "platform/navigation_policy.h"

namespace mirval::platform::gtk {

// Holds the program's navigation handlers; the app windows ask them. UI thread.
class GtkNavigationPolicy final : public NavigationPolicy {
 public:
  void on_navigation(
      std::function<NavigationDecision(const NavigationRequest& request)> handler) override {
    m_navigation = std::move(handler);
  }
  void on_new_window(std::function<void(const NavigationRequest& request)> handler) override {
    m_new_window = std::move(handler);
  }

  // Allow when no handler is registered.
  NavigationDecision decide(const NavigationRequest& request) const {
    return m_navigation ? m_navigation(request) : NavigationDecision::Allow;
  }
  void new_window(const NavigationRequest& request) const {
    if (m_new_window) m_new_window(request);
  }

 private:
  std::function<NavigationDecision(const NavigationRequest&)> m_navigation;
  std::function<void(const NavigationRequest&)> m_new_window;
};

}  // namespace mirval::platform::gtk
