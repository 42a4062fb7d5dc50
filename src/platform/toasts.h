#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace mirval::platform {

// Whether the desktop lets the program's toasts through.
enum class ToastSetting {
  Enabled,
  DisabledForApplication,
  DisabledForUser,
  DisabledByPolicy,
  DisabledByManifest,
  // The setting cannot be read.
  Unknown,
};

struct ToastSpec {
  std::string title;
  std::string body;
  // An image file shown as the toast's logo; none for no logo.
  std::optional<std::string> logo_path;
};

// Clickable desktop notifications under the program's identity, with the desktop's default
// sound, kept in the desktop's notification history. Texts are plain: the backend escapes them
// for whatever markup its notifications take. Any thread.
class Toasts {
 public:
  virtual ~Toasts() = default;
  // `on_click` runs when the person activates the toast, on whatever thread the desktop reports
  // it; it must only hand work on.
  virtual Result<void> show(const ToastSpec& spec, std::function<void()> on_click) = 0;
  // Removes the program's toasts from the notification history.
  virtual Result<void> clear_history() = 0;
  virtual ToastSetting setting() = 0;
  // Opens the desktop's notification settings.
  virtual Result<void> open_settings() = 0;
};

}  // namespace mirval::platform
