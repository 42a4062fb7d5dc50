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
  // The answer to one registration: fails with a text when the accelerator cannot be parsed or
  // another program holds it.
  using Registered = std::function<void(Result<void>)>;

  virtual ~GlobalShortcuts() = default;
  // Asks for `accelerator`. The desktop may take its time (a portal can ask the person first),
  // so `done` runs on the UI thread whenever the answer comes, possibly before this returns;
  // never when the desktop does not answer, or once a later registration or unregister_all
  // has come first.
  virtual void register_shortcut(std::string_view accelerator, Registered done) = 0;
  virtual void unregister_all() = 0;
  // One handler for every shortcut.
  virtual void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) = 0;
};

}  // namespace mirval::platform
