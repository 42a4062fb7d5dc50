#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// The unread badge on a window's icon and the window's call for attention. UI thread.
class WindowAttention {
 public:
  virtual ~WindowAttention() = default;
  // Draws the PNG picture over the window's icon where the desktop shows it (taskbar, dock,
  // switcher); none removes the badge.
  virtual Result<void> set_badge(std::string_view window_label,
                                 std::optional<std::string_view> badge_png) = 0;
  // The unread count on the program's own launcher where docks and task managers show one
  // (Wayland docks draw no window icons); 0 hides it.
  virtual void set_launcher_count(std::uint64_t count) = 0;
  // Whether the window is the active one; none when the window is gone or it cannot be told.
  virtual std::optional<bool> is_active(std::string_view window_label) = 0;
  // Marks the window as asking for attention until it becomes active (the urgency hint).
  virtual Result<void> request_attention(std::string_view window_label) = 0;
};

}  // namespace mirval::platform
