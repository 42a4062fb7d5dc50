#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

enum class ShortcutState { Pressed, Released };

// System-wide keyboard shortcuts. UI thread.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Fails with a text when the accelerator cannot be parsed or another program holds it.
  virtual Result<void> register_shortcut(std::string_view accelerator) = 0;
  virtual void unregister_all() = 0;
  // One handler for every shortcut.
  virtual void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) = 0;
};

}  // namespace mirval::platform
