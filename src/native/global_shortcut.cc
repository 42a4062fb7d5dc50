#include "native/global_shortcut.h"

#include "core/app.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/main_window.h"

namespace mirval::native {

void apply_global_shortcut(App& app, std::string_view accelerator,
                           std::function<void(bool registered)> done) {
  platform::assert_ui_thread();
  auto& shortcuts = *app.platform().global_shortcuts;
  shortcuts.unregister_all();
  if (accelerator.empty()) {
    if (done) done(true);
    return;
  }
  shortcuts.register_shortcut(accelerator, [done = std::move(done)](Result<void> result) {
    if (done) done(result.has_value());
  });
}

void on_global_shortcut(App& app, const std::string&, platform::ShortcutState state) {
  platform::assert_ui_thread();
  if (state != platform::ShortcutState::Pressed) return;
  webview::show_main_window(app);
  webview::dispatch_desktop_event(app, json{{"type", "voice"}});
}

}  // namespace mirval::native
