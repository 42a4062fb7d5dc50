/*
 * Holds the headless windows in a label-keyed map under one mutex and runs each window operation
 * the program makes against it. Most changes go through with_window, which records the operation,
 * so a test can make it fail, and then edits the window under the lock. Loads pass through load(),
 * which asks the navigation policy outside the lock before committing the URL. Event and
 * title-icon handlers are copied out under the lock and run unlocked, and emit() lets a test
 * deliver desktop events, including a CloseRequested that removes the window unless prevented.
 */
#include "platform/headless/headless_windows.h"

#include "platform/headless/headless_appearance.h"
#include "platform/headless/headless_navigation_policy.h"
#include "platform/ui_thread.h"

namespace mirval::platform::headless {

Result<void> HeadlessWindows::build(const WindowSpec& spec) {
  assert_ui_thread();
  TRY(m_recorder.call("windows.build",
                      spec.label + " " + spec.url +
                          (spec.visibility == Visibility::Hidden ? " hidden" : " shown")));
  constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";
  // An empty icon means no icon and passes; a non-empty one must begin with the PNG signature.
  if (!spec.icon_png.empty() && !std::string_view(spec.icon_png).starts_with(PNG_SIGNATURE))
    return Error("the window icon is not a PNG picture");
  {
    std::lock_guard lock(m_mutex);
    // The duplicate check and the insert share one lock, so two builds of one label cannot both
    // succeed.
    if (m_windows.count(spec.label)) return Error("a window with the same label already exists");
    HeadlessWindow w;
    w.spec = spec;
    // The window starts blank and gets spec.url only through load below, so a blocked first page
    // leaves it at about:blank.
    w.url = "about:blank";
    w.zoom = spec.zoom;
    w.theme = spec.theme;
    w.background = spec.background;
    w.always_on_top = spec.always_on_top;
    w.geometry.width = spec.width;
    w.geometry.height = spec.height;
    w.geometry.visible = spec.visibility == Visibility::Shown;
    // A window built visible takes the focus, as on a desktop.
    w.focused = w.geometry.visible;
    m_windows.emplace(spec.label, std::move(w));
  }
  (void)load(spec.label, spec.url);
  return {};
}

NavigationDecision HeadlessWindows::load(const std::string& label, const std::string& url) {
  bool ask = false;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return NavigationDecision::Block;
    ask = it->second.spec.handlers.navigation;
  }
  // The handler runs without the lock: it calls back into the windows.
  NavigationDecision decision =
      ask ? m_navigation.decide(NavigationRequest{label, url}) : NavigationDecision::Allow;
  if (decision == NavigationDecision::Allow) {
    std::lock_guard lock(m_mutex);
    // The window may have been closed while the policy ran, so it is looked up again and skipped
    // when gone.
    auto it = m_windows.find(label);
    if (it != m_windows.end()) it->second.url = url;
  }
  return decision;
}

NavigationDecision HeadlessWindows::page_navigates(const std::string& label,
                                                   const std::string& url) {
  return load(label, url);
}

std::optional<WebViewHandlers> HeadlessWindows::handlers(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  // Returns a copy of the flags, so the caller reads them after the lock is released.
  return it->second.spec.handlers;
}

bool HeadlessWindows::exists(std::string_view label) {
  std::lock_guard lock(m_mutex);
  return m_windows.find(label) != m_windows.end();
}

std::vector<std::string> HeadlessWindows::labels() {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& [label, w] : m_windows) out.push_back(label);
  return out;
}

Result<void> HeadlessWindows::with_window(std::string_view op, std::string_view label,
                                          const std::function<void(HeadlessWindow&)>& change) {
  // The failure set for op is returned before the window is looked up, so a failing call leaves
  // the window as it was even when it exists.
  TRY(m_recorder.call(op, label));
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  // change runs with the lock held, so it must not call back into this object.
  change(it->second);
  return {};
}

Result<void> HeadlessWindows::show(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.show", label, [](HeadlessWindow& w) { w.geometry.visible = true; });
}

Result<void> HeadlessWindows::hide(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.hide", label, [](HeadlessWindow& w) {
    w.geometry.visible = false;
    // Hiding also drops the focus; show does not give it back, only focus or a Focused event does.
    w.focused = false;
  });
}

Result<void> HeadlessWindows::focus(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.focus", label, [](HeadlessWindow& w) { w.focused = true; });
}

Result<void> HeadlessWindows::unminimize(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.unminimize", label, [](HeadlessWindow& w) { w.minimized = false; });
}

Result<void> HeadlessWindows::minimize(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.minimize", label, [](HeadlessWindow& w) {
    // Minimising a hidden window makes it visible, and it stays visible while minimised.
    w.geometry.visible = true;
    w.minimized = true;
    w.focused = false;
  });
}

Result<void> HeadlessWindows::set_always_on_top(std::string_view label, bool on_top) {
  assert_ui_thread();
  return with_window(on_top ? "windows.on_top" : "windows.not_on_top", label,
                     [on_top](HeadlessWindow& w) { w.always_on_top = on_top; });
}

Result<void> HeadlessWindows::close(std::string_view label) {
  assert_ui_thread();
  // A failed record leaves the window open; a missing label is reported only after recording.
  TRY(m_recorder.call("windows.close", label));
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  m_windows.erase(it);
  return {};
}

bool HeadlessWindows::is_visible(std::string_view label) {
  assert_ui_thread();
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  return it != m_windows.end() && it->second.geometry.visible;
}

std::optional<bool> HeadlessWindows::is_minimized(std::string_view label) {
  assert_ui_thread();
  // A failure set by the test yields none, the same answer as an unknown label.
  if (m_recorder.failure("windows.is_minimized")) return std::nullopt;
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.minimized;
}

// Test-side, with no recording and no UI-thread check; an unknown label is ignored.
void HeadlessWindows::person_minimizes(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return;
  it->second.minimized = true;
  it->second.focused = false;
}

std::optional<WindowGeometry> HeadlessWindows::geometry(std::string_view label) {
  assert_ui_thread();
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.geometry;
}

Result<void> HeadlessWindows::set_geometry(std::string_view label, const WindowGeometry& g) {
  assert_ui_thread();
  return with_window("windows.set_geometry", label, [&](HeadlessWindow& w) {
    bool visible = w.geometry.visible;
    // Every other geometry field, fullscreen included, is overwritten by g.
    w.geometry = g;
    // Visibility changes only through show and hide.
    w.geometry.visible = visible;
  });
}

Result<void> HeadlessWindows::set_fullscreen(std::string_view label, bool fullscreen) {
  assert_ui_thread();
  return with_window(fullscreen ? "windows.fullscreen" : "windows.not_fullscreen", label,
                     [fullscreen](HeadlessWindow& w) { w.geometry.fullscreen = fullscreen; });
}

std::optional<bool> HeadlessWindows::is_fullscreen(std::string_view label) {
  assert_ui_thread();
  if (m_recorder.failure("windows.is_fullscreen")) return std::nullopt;
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.geometry.fullscreen;
}

Result<void> HeadlessWindows::set_theme(std::string_view label, WindowTheme theme) {
  assert_ui_thread();
  // Unlike with_window, this puts the theme name from theme_name after the label in the record.
  TRY(m_recorder.call("windows.set_theme",
                      std::string(label) + " " + std::string(theme_name(theme))));
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  it->second.theme = theme;
  return {};
}

Result<void> HeadlessWindows::set_background(std::string_view label, Rgba color) {
  assert_ui_thread();
  return with_window("windows.set_background", label,
                     [color](HeadlessWindow& w) { w.background = color; });
}

Result<void> HeadlessWindows::eval(std::string_view label, std::string_view script) {
  assert_ui_thread();
  // eval is not recorded as a call; only a set failure is checked, and each script is appended to
  // the window's evals in order.
  if (auto failure = m_recorder.failure("windows.eval")) return *failure;
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  it->second.evals.emplace_back(script);
  return {};
}

Result<void> HeadlessWindows::navigate(std::string_view label, std::string_view url) {
  assert_ui_thread();
  TRY(m_recorder.call("windows.navigate", std::string(label) + " " + std::string(url)));
  // Checked after recording, so a failure set for windows.navigate comes first; exists releases
  // its lock before returning, so load can take it again.
  if (!exists(label)) return Error("window not found");
  // A blocked load is no failure of the call, as with the engine.
  (void)load(std::string(label), std::string(url));
  return {};
}

Result<void> HeadlessWindows::reload(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.reload", label, [](HeadlessWindow& w) { ++w.reloads; });
}

Result<void> HeadlessWindows::end_web_process(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.end_web_process", label,
                     [](HeadlessWindow& w) { ++w.ended_web_processes; });
}

std::optional<std::string> HeadlessWindows::current_url(std::string_view label) {
  assert_ui_thread();
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.url;
}

Result<void> HeadlessWindows::clear_browsing_data(std::string_view label) {
  assert_ui_thread();
  return with_window("windows.clear_browsing_data", label,
                     [](HeadlessWindow& w) { ++w.cleared_data; });
}

Result<void> HeadlessWindows::set_zoom(std::string_view label, double factor) {
  assert_ui_thread();
  return with_window("windows.set_zoom", label, [factor](HeadlessWindow& w) { w.zoom = factor; });
}

void HeadlessWindows::on_window_event(
    std::function<void(const std::string& label, WindowEvent& event)> handler) {
  std::lock_guard lock(m_mutex);
  // One handler serves all windows; a later registration replaces it.
  m_handler = std::move(handler);
}

void HeadlessWindows::on_title_icon_click(
    std::function<void(const std::string& label, int x, int y)> handler) {
  std::lock_guard lock(m_mutex);
  m_title_icon = std::move(handler);
}

bool HeadlessWindows::click_title_icon(const std::string& label, int x, int y) {
  std::function<void(const std::string&, int, int)> handler;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    // A window built without the title_icon_menu flag takes no click: the handler is not reached
    // and false is returned.
    if (it == m_windows.end() || !it->second.spec.handlers.title_icon_menu) return false;
    handler = m_title_icon;
  }
  // Returns true once the window accepts the click, whether or not a handler was registered.
  if (handler) handler(label, x, y);
  return true;
}

std::optional<HeadlessWindow> HeadlessWindows::window(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  // Returns a copy, so a test can inspect the window without holding the lock.
  return it->second;
}

bool HeadlessWindows::emit(const std::string& label, WindowEventKind kind) {
  std::function<void(const std::string&, WindowEvent&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
    auto it = m_windows.find(label);
    if (it != m_windows.end()) {
      // Focus is updated before the handler runs, so a handler that reads the window sees the new
      // focus.
      if (kind == WindowEventKind::Focused) it->second.focused = true;
      if (kind == WindowEventKind::Unfocused) it->second.focused = false;
    }
  }
  bool prevented = false;
  // Only a CloseRequested event carries a pointer to prevented, through which the handler can keep
  // the window open; other kinds get null.
  WindowEvent event{kind, kind == WindowEventKind::CloseRequested ? &prevented : nullptr};
  if (handler) handler(label, event);
  if (kind == WindowEventKind::CloseRequested && !prevented) {
    std::lock_guard lock(m_mutex);
    // Erasing by label does nothing when the handler has already closed the window.
    m_windows.erase(label);
  }
  return prevented;
}

}  // namespace mirval::platform::headless
