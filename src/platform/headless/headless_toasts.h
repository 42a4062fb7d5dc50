#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/headless/recorder.h"
#include "platform/toasts.h"
#include "platform/window_attention.h"
#include "platform/window_scale.h"

namespace mirval::platform::headless {

class HeadlessWindows;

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

// Badges and attention of the headless windows; a window is active while it has the focus.
class HeadlessWindowAttention final : public WindowAttention {
 public:
  HeadlessWindowAttention(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  // Records "attention.set_badge <label> <n> bytes" or "attention.clear_badge <label>".
  Result<void> set_badge(std::string_view window_label,
                         std::optional<std::string_view> badge_png) override;
  // None while "attention.is_active" is made to fail.
  std::optional<bool> is_active(std::string_view window_label) override;
  Result<void> request_attention(std::string_view window_label) override;

  // The PNG bytes of the window's badge, when it has one.
  std::optional<std::string> badge(std::string_view window_label) const;

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
  mutable std::mutex m_mutex;
  std::map<std::string, std::string, std::less<>> m_badges;
};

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

class HeadlessClipboard final : public Clipboard {
 public:
  explicit HeadlessClipboard(Recorder& recorder) : m_recorder(recorder) {}
  // Records "clipboard.set_text <text>".
  Result<void> set_text(std::string_view text) override;
  std::optional<std::string> text() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<std::string> m_text;
};

}  // namespace mirval::platform::headless
