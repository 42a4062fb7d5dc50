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
  void on_web_process_ended(std::function<void(const std::string&, WebProcessEnd)> handler) override;
  void on_page_responsive(std::function<void(const std::string&, bool)> handler) override;
  void on_window_key(std::function<void(const std::string&, WindowKey)> handler) override;

  bool fail_load(const LoadFailure& failure);
  bool right_click(const ContextMenuRequest& request);
  bool page_fullscreen(const std::string& window_label, bool fullscreen);
  // These three deliver to any open window; false when there is none of that label.
  bool end_web_process(const std::string& window_label, WebProcessEnd why);
  bool set_page_responsive(const std::string& window_label, bool responsive);
  bool press_window_key(const std::string& window_label, WindowKey key);

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
  std::mutex m_mutex;
  std::function<void(const LoadFailure&)> m_load_failed;
  std::function<void(const ContextMenuRequest&)> m_context_menu;
  std::function<void(const std::string&, bool)> m_fullscreen;
  std::function<void(const std::string&, WebProcessEnd)> m_process_ended;
  std::function<void(const std::string&, bool)> m_responsive;
  std::function<void(const std::string&, WindowKey)> m_window_key;
};

}  // namespace mirval::platform::headless
