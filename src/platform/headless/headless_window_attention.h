#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/window_attention.h"

namespace mirval::platform::headless {

class HeadlessWindows;

// Badges and attention of the headless windows; a window is active while it has the focus.
class HeadlessWindowAttention final : public WindowAttention {
 public:
  HeadlessWindowAttention(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  // Records "attention.set_badge <label> <n> bytes" or "attention.clear_badge <label>".
  Result<void> set_badge(std::string_view window_label,
                         std::optional<std::string_view> badge_png) override;
  // Records "attention.launcher_count <n>".
  void set_launcher_count(std::uint64_t count) override;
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

}  // namespace mirval::platform::headless
