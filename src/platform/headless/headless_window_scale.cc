/*
 * Answers popup scale queries from a label-keyed map that a test fills through set_scale, falling
 * back to 1.0 for an open window with no entry.
 */
#include "platform/headless/headless_window_scale.h"

#include "platform/headless/headless_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::headless {

std::optional<double> HeadlessWindowScale::popup_scale(std::string_view window_label) {
  assert_ui_thread();
  if (m_recorder.failure("window_scale.popup_scale")) return std::nullopt;
  // A scale set for a label that has no window is never returned.
  if (!m_windows.exists(window_label)) return std::nullopt;
  std::lock_guard lock(m_mutex);
  auto it = m_scales.find(window_label);
  return it == m_scales.end() ? 1.0 : it->second;
}

void HeadlessWindowScale::set_scale(std::string window_label, double scale) {
  std::lock_guard lock(m_mutex);
  m_scales[std::move(window_label)] = scale;
}

}  // namespace mirval::platform::headless
