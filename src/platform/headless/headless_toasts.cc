#include "platform/headless/headless_toasts.h"

#include "platform/headless/headless_windows.h"

namespace mirval::platform::headless {

// Toasts

Result<void> HeadlessToasts::show(const ToastSpec& spec, std::function<void()> on_click) {
  TRY(m_recorder.call("toasts.show",
                      spec.title + "|" + spec.body + "|" + spec.logo_path.value_or("")));
  std::lock_guard lock(m_mutex);
  m_shown.emplace_back(spec, std::move(on_click));
  return {};
}

Result<void> HeadlessToasts::clear_history() {
  TRY(m_recorder.call("toasts.clear_history"));
  std::lock_guard lock(m_mutex);
  m_shown.clear();
  return {};
}

ToastSetting HeadlessToasts::setting() {
  std::lock_guard lock(m_mutex);
  return m_setting;
}

Result<void> HeadlessToasts::open_settings() { return m_recorder.call("toasts.open_settings"); }

std::vector<ToastSpec> HeadlessToasts::shown() const {
  std::lock_guard lock(m_mutex);
  std::vector<ToastSpec> out;
  for (const auto& [spec, click] : m_shown) out.push_back(spec);
  return out;
}

bool HeadlessToasts::click(std::size_t index) {
  std::function<void()> on_click;
  {
    std::lock_guard lock(m_mutex);
    if (index >= m_shown.size()) return false;
    on_click = m_shown[index].second;
  }
  if (on_click) on_click();
  return true;
}

void HeadlessToasts::set_setting(ToastSetting setting) {
  std::lock_guard lock(m_mutex);
  m_setting = setting;
}

// Window attention

Result<void> HeadlessWindowAttention::set_badge(std::string_view window_label,
                                                std::optional<std::string_view> badge_png) {
  const std::string label(window_label);
  if (badge_png) {
    TRY(m_recorder.call("attention.set_badge",
                        label + " " + std::to_string(badge_png->size()) + " bytes"));
  } else {
    TRY(m_recorder.call("attention.clear_badge", label));
  }
  if (!m_windows.exists(label)) return Error("window not found");
  std::lock_guard lock(m_mutex);
  if (badge_png)
    m_badges[label] = std::string(*badge_png);
  else
    m_badges.erase(label);
  return {};
}

std::optional<bool> HeadlessWindowAttention::is_active(std::string_view window_label) {
  if (m_recorder.failure("attention.is_active")) return std::nullopt;
  auto window = m_windows.window(window_label);
  if (!window) return std::nullopt;
  return window->focused;
}

Result<void> HeadlessWindowAttention::request_attention(std::string_view window_label) {
  TRY(m_recorder.call("attention.request", window_label));
  if (!m_windows.exists(window_label)) return Error("window not found");
  return {};
}

std::optional<std::string> HeadlessWindowAttention::badge(std::string_view window_label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_badges.find(window_label);
  if (it == m_badges.end()) return std::nullopt;
  return it->second;
}

// Window scale

std::optional<double> HeadlessWindowScale::popup_scale(std::string_view window_label) {
  if (m_recorder.failure("window_scale.popup_scale")) return std::nullopt;
  if (!m_windows.exists(window_label)) return std::nullopt;
  std::lock_guard lock(m_mutex);
  auto it = m_scales.find(window_label);
  return it == m_scales.end() ? 1.0 : it->second;
}

void HeadlessWindowScale::set_scale(std::string window_label, double scale) {
  std::lock_guard lock(m_mutex);
  m_scales[std::move(window_label)] = scale;
}

// Clipboard

Result<void> HeadlessClipboard::set_text(std::string_view text) {
  TRY(m_recorder.call("clipboard.set_text", text));
  std::lock_guard lock(m_mutex);
  m_text = std::string(text);
  return {};
}

std::optional<std::string> HeadlessClipboard::text() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

}  // namespace mirval::platform::headless
