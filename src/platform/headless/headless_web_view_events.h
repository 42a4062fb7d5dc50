#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appearance.h"
#include "platform/downloads.h"
#include "platform/editing_commands.h"
#include "platform/find_in_page.h"
#include "platform/headless/recorder.h"
#include "platform/navigation_policy.h"
#include "platform/web_permissions.h"
#include "platform/web_view_events.h"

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

class HeadlessDownloads final : public Downloads {
 public:
  HeadlessDownloads(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  void on_download(std::function<void(const DownloadRequest&, DownloadDestination)> h) override;

  // The answer slot: empty until the program answers, then the chosen path or none (cancelled).
  using Answer = std::shared_ptr<std::optional<std::optional<std::string>>>;
  // None when the window does not take downloads over (the engine saves to the proposed path).
  std::optional<Answer> start(const DownloadRequest& request);

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
  std::mutex m_mutex;
  std::function<void(const DownloadRequest&, DownloadDestination)> m_handler;
};

class HeadlessWebPermissions final : public WebPermissions {
 public:
  explicit HeadlessWebPermissions(Recorder& recorder) : m_recorder(recorder) {}
  void on_permission_request(
      std::function<PermissionDecision(const PermissionRequest&)> handler) override;
  // Default when no handler is registered.
  PermissionDecision request(const PermissionRequest& request);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  std::function<PermissionDecision(const PermissionRequest&)> m_handler;
};

// Records "find.open <label>".
class HeadlessFindInPage final : public FindInPage {
 public:
  HeadlessFindInPage(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  Result<void> open(std::string_view window_label) override;

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
};

// Records "editing.run <label> <command>" with the command in lower case ("select_all").
class HeadlessEditingCommands final : public EditingCommands {
 public:
  HeadlessEditingCommands(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  Result<void> run(std::string_view window_label, EditCommand command) override;

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
};

// The desktop's preference is set by the test; records "appearance.set_app_theme <theme>".
class HeadlessAppearance final : public Appearance {
 public:
  explicit HeadlessAppearance(Recorder& recorder) : m_recorder(recorder) {}
  bool system_prefers_dark() override;
  void set_app_theme(WindowTheme theme) override;

  void set_system_dark(bool dark);
  std::optional<WindowTheme> app_theme() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  bool m_system_dark = false;
  std::optional<WindowTheme> m_app_theme;
};

// "light", "dark", "system".
std::string_view theme_name(WindowTheme theme);

}  // namespace mirval::platform::headless
