#pragma once

#include <functional>
#include <mutex>

#include "platform/headless/recorder.h"
#include "platform/navigation_policy.h"

namespace mirval::platform::headless {

class HeadlessWindows;

// Holds the program's navigation handlers; HeadlessWindows asks them for every load of a window
// that takes navigations over.
class HeadlessNavigationPolicy final : public NavigationPolicy {
 public:
  explicit HeadlessNavigationPolicy(Recorder& recorder) : m_recorder(recorder) {}
  void on_navigation(std::function<NavigationDecision(const NavigationRequest&)> handler) override;
  void on_new_window(std::function<void(const NavigationRequest&)> handler) override;

  // Allow when no handler is registered.
  NavigationDecision decide(const NavigationRequest& request);
  // A page asks for a new window; false when the window does not take navigations over (the
  // engine then opens nothing). Needs the windows to read the flag.
  bool page_opens_window(HeadlessWindows& windows, const NavigationRequest& request);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  std::function<NavigationDecision(const NavigationRequest&)> m_navigation;
  std::function<void(const NavigationRequest&)> m_new_window;
};

}  // namespace mirval::platform::headless
