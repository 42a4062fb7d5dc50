#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/toasts.h"

namespace mirval::platform::headless {

// Keeps every toast shown since the last clear; a test clicks one as the person would.
class HeadlessToasts final : public Toasts {
 public:
  explicit HeadlessToasts(Recorder& recorder) : m_recorder(recorder) {}
  // Records "toasts.show <title>|<body>|<logo or nothing>".
  Result<void> show(const ToastSpec& spec, std::function<void()> on_click) override;
  Result<void> clear_history() override;
  ToastSetting setting() override;
  Result<void> open_settings() override;

  std::vector<ToastSpec> shown() const;
  // Activates the toast at `index` of shown(); false when there is none.
  bool click(std::size_t index);
  void set_setting(ToastSetting setting);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::vector<std::pair<ToastSpec, std::function<void()>>> m_shown;
  ToastSetting m_setting = ToastSetting::Enabled;
};

}  // namespace mirval::platform::headless
