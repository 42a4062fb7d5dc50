#include "native/global_shortcut.h"

#include "core/app.h"
#include "platform/platform.h"
#include "webview/main_window.h"

namespace mirval {

bool apply_global_shortcut(App& app, std::string_view accelerator) {
  auto& shortcuts = *app.platform().global_shortcuts;
  shortcuts.unregister_all();
  if (accelerator.empty()) return true;
  return shortcuts.register_shortcut(accelerator).has_value();
}

void on_global_shortcut(App& app, const std::string&, platform::ShortcutState state) {
  if (state != platform::ShortcutState::Pressed) return;
  show_main_window(app);
  dispatch_desktop_event(app, "{type:'voice'}");
}

}  // namespace mirval
