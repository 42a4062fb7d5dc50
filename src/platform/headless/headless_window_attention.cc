/*
 * Handles badges, the launcher count and attention requests for headless windows: each call is
 * recorded through the Recorder first, then checked against HeadlessWindows, and badge bytes are
 * kept in a label-keyed map that a test reads back through badge().
 */
#include "platform/headless/headless_window_attention.h"

#include "platform/headless/headless_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::headless {

Result<void> HeadlessWindowAttention::set_badge(std::string_view window_label,
                                                std::optional<std::string_view> badge_png) {
  assert_ui_thread();
  const std::string label(window_label);
  if (badge_png) {
    // Only the byte count is logged, e.g. a 512-byte badge on "main" gives "attention.set_badge
    // main 512 bytes".
    TRY(m_recorder.call("attention.set_badge",
                        label + " " + std::to_string(badge_png->size()) + " bytes"));
  } else {
    TRY(m_recorder.call("attention.clear_badge", label));
  }
  // The call is logged, and can fail, even for an unknown window; only after that does a missing
  // window return an error, leaving the badges untouched.
  if (!m_windows.exists(label)) return Error("window not found");
  std::lock_guard lock(m_mutex);
  if (badge_png)
    m_badges[label] = std::string(*badge_png);
  else
    m_badges.erase(label);
  return {};
}

void HeadlessWindowAttention::set_launcher_count(std::uint64_t count) {
  assert_ui_thread();
  // Recorded, not called: the count has no failure to give.
  m_recorder.record("attention.launcher_count " + std::to_string(count));
}

std::optional<bool> HeadlessWindowAttention::is_active(std::string_view window_label) {
  assert_ui_thread();
  if (m_recorder.failure("attention.is_active")) return std::nullopt;
  auto window = m_windows.window(window_label);
  if (!window) return std::nullopt;
  // Focus comes from a copy of the window, so a hidden or minimised window reads false.
  return window->focused;
}

Result<void> HeadlessWindowAttention::request_attention(std::string_view window_label) {
  assert_ui_thread();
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

}  // namespace mirval::platform::headless
