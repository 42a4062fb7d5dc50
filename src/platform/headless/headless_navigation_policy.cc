/*
 * Asks the program's navigation handler about each load, allowing when none is set, and passes a
 * page's new-window requests to the new-window handler when the window takes navigations over;
 * both paths are recorded.
 */
#include "platform/headless/headless_navigation_policy.h"

#include "platform/headless/headless_windows.h"

namespace mirval::platform::headless {

void HeadlessNavigationPolicy::on_navigation(
    std::function<NavigationDecision(const NavigationRequest&)> handler) {
  std::lock_guard lock(m_mutex);
  m_navigation = std::move(handler);
}

void HeadlessNavigationPolicy::on_new_window(std::function<void(const NavigationRequest&)> h) {
  std::lock_guard lock(m_mutex);
  m_new_window = std::move(h);
}

NavigationDecision HeadlessNavigationPolicy::decide(const NavigationRequest& request) {
  std::function<NavigationDecision(const NavigationRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_navigation;
  }
  // The decision is recorded after the handler returns, so anything the handler records comes
  // first.
  NavigationDecision decision = handler ? handler(request) : NavigationDecision::Allow;
  m_recorder.record("navigation.decide " + request.window_label + " " + request.url +
                    (decision == NavigationDecision::Allow ? " allow" : " block"));
  return decision;
}

bool HeadlessNavigationPolicy::page_opens_window(HeadlessWindows& windows,
                                                 const NavigationRequest& request) {
  auto flags = windows.handlers(request.window_label);
  // Unknown windows and windows that do not take navigations over return false before anything is
  // recorded.
  if (!flags || !flags->navigation) return false;
  m_recorder.record("navigation.new_window " + request.window_label + " " + request.url);
  std::function<void(const NavigationRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_new_window;
  }
  if (handler) handler(request);
  // True even with no new-window handler: the request is still taken over, and nothing handles it.
  return true;
}

}  // namespace mirval::platform::headless
