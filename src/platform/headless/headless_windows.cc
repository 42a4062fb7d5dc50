#include "platform/headless/headless_platform.h"

namespace mirval::platform::headless {

Result<void> HeadlessWindows::build(const WindowSpec& spec) {
  TRY(m_recorder.call("windows.build", spec.label + " " + spec.url +
                                           (spec.visibility == Visibility::Hidden ? " hidden"
                                                                                  : " shown")));
  std::lock_guard lock(m_mutex);
  if (m_windows.count(spec.label)) return Error("a window with the same label already exists");
  HeadlessWindow w;
  w.spec = spec;
  w.url = spec.url;
  w.zoom = spec.zoom;
  w.geometry.width = spec.width;
  w.geometry.height = spec.height;
  w.geometry.visible = spec.visibility == Visibility::Shown;
  // A window built visible takes the focus, as on a desktop.
  w.focused = w.geometry.visible;
  m_windows.emplace(spec.label, std::move(w));
  return {};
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
  TRY(m_recorder.call(op, label));
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  change(it->second);
  return {};
}

Result<void> HeadlessWindows::show(std::string_view label) {
  return with_window("windows.show", label, [](HeadlessWindow& w) { w.geometry.visible = true; });
}

Result<void> HeadlessWindows::hide(std::string_view label) {
  return with_window("windows.hide", label, [](HeadlessWindow& w) {
    w.geometry.visible = false;
    w.focused = false;
  });
}

Result<void> HeadlessWindows::focus(std::string_view label) {
  return with_window("windows.focus", label, [](HeadlessWindow& w) { w.focused = true; });
}

Result<void> HeadlessWindows::unminimize(std::string_view label) {
  return with_window("windows.unminimize", label, [](HeadlessWindow&) {});
}

Result<void> HeadlessWindows::set_always_on_top(std::string_view label, bool on_top) {
  return with_window(on_top ? "windows.on_top" : "windows.not_on_top", label,
                     [on_top](HeadlessWindow& w) { w.always_on_top = on_top; });
}

Result<void> HeadlessWindows::close(std::string_view label) {
  TRY(m_recorder.call("windows.close", label));
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  m_windows.erase(it);
  return {};
}

bool HeadlessWindows::is_visible(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  return it != m_windows.end() && it->second.geometry.visible;
}

std::optional<WindowGeometry> HeadlessWindows::geometry(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.geometry;
}

Result<void> HeadlessWindows::set_geometry(std::string_view label, const WindowGeometry& g) {
  return with_window("windows.set_geometry", label, [&](HeadlessWindow& w) {
    bool visible = w.geometry.visible;
    w.geometry = g;
    // Visibility changes only through show and hide.
    w.geometry.visible = visible;
  });
}

Result<void> HeadlessWindows::eval(std::string_view label, std::string_view script) {
  if (auto failure = m_recorder.failure("windows.eval")) return *failure;
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  it->second.evals.emplace_back(script);
  return {};
}

Result<void> HeadlessWindows::navigate(std::string_view label, std::string_view url) {
  TRY(m_recorder.call("windows.navigate", std::string(label) + " " + std::string(url)));
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return Error("window not found");
  it->second.url = std::string(url);
  return {};
}

std::optional<std::string> HeadlessWindows::current_url(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.url;
}

Result<void> HeadlessWindows::clear_browsing_data(std::string_view label) {
  return with_window("windows.clear_browsing_data", label,
                     [](HeadlessWindow& w) { ++w.cleared_data; });
}

Result<void> HeadlessWindows::set_zoom(std::string_view label, double factor) {
  return with_window("windows.set_zoom", label, [factor](HeadlessWindow& w) { w.zoom = factor; });
}

void HeadlessWindows::on_window_event(
    std::function<void(const std::string& label, WindowEvent& event)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::optional<HeadlessWindow> HeadlessWindows::window(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second;
}

bool HeadlessWindows::emit(const std::string& label, WindowEventKind kind) {
  std::function<void(const std::string&, WindowEvent&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
    auto it = m_windows.find(label);
    if (it != m_windows.end()) {
      if (kind == WindowEventKind::Focused) it->second.focused = true;
      if (kind == WindowEventKind::Unfocused) it->second.focused = false;
    }
  }
  bool prevented = false;
  WindowEvent event{kind, kind == WindowEventKind::CloseRequested ? &prevented : nullptr};
  if (handler) handler(label, event);
  if (kind == WindowEventKind::CloseRequested && !prevented) {
    std::lock_guard lock(m_mutex);
    m_windows.erase(label);
  }
  return prevented;
}

}  // namespace mirval::platform::headless
