/*
 * Keeps the desktop preference and text scale that a test sets, and the theme the program asks
 * for, behind one mutex so that any thread may read them; only set_app_theme is tied to the UI
 * thread and written to the recorder.
 */
#include "platform/headless/headless_appearance.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

std::string_view theme_name(WindowTheme theme) {
  switch (theme) {
    case WindowTheme::Light:
      return "light";
    case WindowTheme::Dark:
      return "dark";
    case WindowTheme::System:
      return "system";
  }
  // Reached only for a value outside the three enumerators, such as one made by a cast.
  return "system";
}

bool HeadlessAppearance::system_prefers_dark() {
  std::lock_guard lock(m_mutex);
  return m_system_dark;
}

double HeadlessAppearance::text_scale() {
  std::lock_guard lock(m_mutex);
  return m_text_scale;
}

void HeadlessAppearance::set_text_scale(double scale) {
  std::lock_guard lock(m_mutex);
  m_text_scale = scale;
}

void HeadlessAppearance::set_app_theme(WindowTheme theme) {
  assert_ui_thread();
  // Recorded before m_mutex is taken, so the recorder is never called with the lock held.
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
