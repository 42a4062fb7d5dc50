#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/window_scale.h"

namespace mirval::platform::headless {

class HeadlessWindows;

// 1 for every open window unless a test sets another scale.
class HeadlessWindowScale final : public WindowScale {
 public:
  HeadlessWindowScale(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  // None while "window_scale.popup_scale" is made to fail.
  std::optional<double> popup_scale(std::string_view window_label) override;
  void set_scale(std::string window_label, double scale);

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
  mutable std::mutex m_mutex;
  std::map<std::string, double, std::less<>> m_scales;
};

}  // namespace mirval::platform::headless
