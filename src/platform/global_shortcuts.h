#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mirval::platform {

enum class ShortcutState { Pressed, Released };

// What one registration came to.
enum class ShortcutOutcome {
  Registered,
  Conflict,    // another program holds the keys
  Declined,    // the person declined in the desktop's dialog
  NotOffered,  // the desktop offers no global shortcuts to programs
  Failed,      // anything else: the detail says what
};

struct ShortcutAnswer {
  ShortcutOutcome outcome = ShortcutOutcome::Registered;
  std::string detail;  // for the log: what the desktop or the call said
};

// System-wide keyboard shortcuts: one in force at a time. UI thread.
class GlobalShortcuts {
 public:
  using Registered = std::function<void(const ShortcutAnswer&)>;

  virtual ~GlobalShortcuts() = default;
  // Asks for `accelerator` in place of the shortcut in force. The desktop may take its time (a
  // portal can ask the person first), so `done` runs on the UI thread whenever the answer comes,
  // possibly before this returns; never when the desktop does not answer, or once a later
  // registration or unregister_all has come first. A registration that does not take leaves
  // the shortcut in force as it was.
  virtual void register_shortcut(std::string_view accelerator, Registered done) = 0;
  virtual void unregister_all() = 0;
  // One handler for every shortcut.
  virtual void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) = 0;
};

}  // namespace mirval::platform
