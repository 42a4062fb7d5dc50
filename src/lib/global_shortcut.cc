#include "lib/global_shortcut.h"

#include "lib/app.h"
#include "platform/platform.h"

namespace mirval {

bool apply_global_shortcut(App& app, std::string_view accelerator) {
  auto& shortcuts = *app.platform().global_shortcuts;
  shortcuts.unregister_all();
  if (accelerator.empty()) return true;
  return shortcuts.register_shortcut(accelerator).has_value();
}

// FIXME: open voice in the main window.
void on_global_shortcut(App&, const std::string&, platform::ShortcutState) {}

}  // namespace mirval
