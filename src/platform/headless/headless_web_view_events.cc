#include "platform/headless/headless_web_view_events.h"

#include "platform/headless/headless_windows.h"

namespace mirval::platform::headless {
namespace {

std::string_view edit_command_name(EditCommand command) {
  switch (command) {
    case EditCommand::Undo:
      return "undo";
    case EditCommand::Redo:
      return "redo";
    case EditCommand::Cut:
      return "cut";
    case EditCommand::Copy:
      return "copy";
    case EditCommand::Paste:
      return "paste";
    case EditCommand::SelectAll:
      return "select_all";
    case EditCommand::InsertEmoji:
      return "emoji";
  }
  return "unknown";
}

}  // namespace

std::string_view theme_name(WindowTheme theme) {
  switch (theme) {
    case WindowTheme::Light:
      return "light";
    case WindowTheme::Dark:
      return "dark";
    case WindowTheme::System:
      return "system";
  }
  return "system";
}

// Navigation policy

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
  NavigationDecision decision = handler ? handler(request) : NavigationDecision::Allow;
  m_recorder.record("navigation.decide " + request.window_label + " " + request.url +
                    (decision == NavigationDecision::Allow ? " allow" : " block"));
  return decision;
}

bool HeadlessNavigationPolicy::page_opens_window(HeadlessWindows& windows,
                                                 const NavigationRequest& request) {
  auto flags = windows.handlers(request.window_label);
  if (!flags || !flags->navigation) return false;
  m_recorder.record("navigation.new_window " + request.window_label + " " + request.url);
  std::function<void(const NavigationRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_new_window;
  }
  if (handler) handler(request);
  return true;
}

// Web-view events

void HeadlessWebViewEvents::on_load_failed(std::function<void(const LoadFailure&)> handler) {
  std::lock_guard lock(m_mutex);
  m_load_failed = std::move(handler);
}

void HeadlessWebViewEvents::on_context_menu(
    std::function<void(const ContextMenuRequest&)> handler) {
  std::lock_guard lock(m_mutex);
  m_context_menu = std::move(handler);
}

void HeadlessWebViewEvents::on_page_fullscreen(
    std::function<void(const std::string&, bool)> handler) {
  std::lock_guard lock(m_mutex);
  m_fullscreen = std::move(handler);
}

bool HeadlessWebViewEvents::fail_load(const LoadFailure& failure) {
  auto flags = m_windows.handlers(failure.window_label);
  if (!flags || !flags->load_failures) return false;
  std::function<void(const LoadFailure&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_load_failed;
  }
  if (handler) handler(failure);
  return true;
}

bool HeadlessWebViewEvents::right_click(const ContextMenuRequest& request) {
  auto flags = m_windows.handlers(request.window_label);
  if (!flags || !flags->context_menu) return false;
  std::function<void(const ContextMenuRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_context_menu;
  }
  if (handler) handler(request);
  return true;
}

bool HeadlessWebViewEvents::page_fullscreen(const std::string& window_label, bool fullscreen) {
  auto flags = m_windows.handlers(window_label);
  if (!flags || !flags->page_fullscreen) return false;
  std::function<void(const std::string&, bool)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_fullscreen;
  }
  if (handler) handler(window_label, fullscreen);
  return true;
}

// Downloads

void HeadlessDownloads::on_download(
    std::function<void(const DownloadRequest&, DownloadDestination)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::optional<HeadlessDownloads::Answer> HeadlessDownloads::start(const DownloadRequest& request) {
  auto flags = m_windows.handlers(request.window_label);
  if (!flags || !flags->downloads) return std::nullopt;
  m_recorder.record("downloads.start " + request.window_label + " " + request.url);
  auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
  auto answer_mutex = std::make_shared<std::mutex>();
  std::function<void(const DownloadRequest&, DownloadDestination)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  if (!handler) return answer;
  Recorder* recorder = &m_recorder;
  handler(request, [answer, answer_mutex, recorder](std::optional<std::string> path) {
    std::lock_guard lock(*answer_mutex);
    if (answer->has_value()) return;
    recorder->record(path ? "downloads.save " + *path : std::string("downloads.cancel"));
    *answer = std::move(path);
  });
  return answer;
}

// Permissions

void HeadlessWebPermissions::on_permission_request(
    std::function<PermissionDecision(const PermissionRequest&)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

PermissionDecision HeadlessWebPermissions::request(const PermissionRequest& request) {
  std::function<PermissionDecision(const PermissionRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  return handler ? handler(request) : PermissionDecision::Default;
}

// Find, editing, appearance

Result<void> HeadlessFindInPage::open(std::string_view window_label) {
  TRY(m_recorder.call("find.open", window_label));
  if (!m_windows.exists(window_label)) return Error("window not found");
  return {};
}

Result<void> HeadlessEditingCommands::run(std::string_view window_label, EditCommand command) {
  TRY(m_recorder.call("editing.run",
                      std::string(window_label) + " " + std::string(edit_command_name(command))));
  if (!m_windows.exists(window_label)) return Error("window not found");
  return {};
}

bool HeadlessAppearance::system_prefers_dark() {
  std::lock_guard lock(m_mutex);
  return m_system_dark;
}

void HeadlessAppearance::set_app_theme(WindowTheme theme) {
  m_recorder.record("appearance.set_app_theme " + std::string(theme_name(theme)));
  std::lock_guard lock(m_mutex);
  m_app_theme = theme;
}

void HeadlessAppearance::set_system_dark(bool dark) {
  std::lock_guard lock(m_mutex);
  m_system_dark = dark;
}

std::optional<WindowTheme> HeadlessAppearance::app_theme() const {
  std::lock_guard lock(m_mutex);
  return m_app_theme;
}

}  // namespace mirval::platform::headless
