#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/appearance.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

// The desktop's preference and text scale are set by the test; records "appearance.set_app_theme <theme>".
class HeadlessAppearance final : public Appearance {
 public:
  explicit HeadlessAppearance(Recorder& recorder) : m_recorder(recorder) {}
  bool system_prefers_dark() override;
  void set_app_theme(WindowTheme theme) override;
  double text_scale() override;

  void set_system_dark(bool dark);
  void set_text_scale(double scale);
  std::optional<WindowTheme> app_theme() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  bool m_system_dark = false;
  double m_text_scale = 1.0;
  std::optional<WindowTheme> m_app_theme;
};

// "light", "dark", "system".
std::string_view theme_name(WindowTheme theme);

}  // namespace mirval::platform::headless
