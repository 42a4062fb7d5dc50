#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/headless/recorder.h"
#include "platform/web_view_events.h"

namespace mirval::platform::headless {

class HeadlessWindows;

// Each test-side call delivers the event only when the window was built with its handler flag,
// and returns whether it did.
class HeadlessWebViewEvents final : public WebViewEvents {
 public:
  HeadlessWebViewEvents(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  void on_load_failed(std::function<void(const LoadFailure&)> handler) override;
  void on_context_menu(std::function<void(const ContextMenuRequest&)> handler) override;
  void on_page_fullscreen(std::function<void(const std::string&, bool)> handler) override;

  bool fail_load(const LoadFailure& failure);
  bool right_click(const ContextMenuRequest& request);
  bool page_fullscreen(const std::string& window_label, bool fullscreen);

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
  std::mutex m_mutex;
  std::function<void(const LoadFailure&)> m_load_failed;
  std::function<void(const ContextMenuRequest&)> m_context_menu;
  std::function<void(const std::string&, bool)> m_fullscreen;
};

}  // namespace mirval::platform::headless
