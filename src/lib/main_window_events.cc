#include "lib/main_window_events.h"

#include "lib/app.h"
#include "platform/platform.h"
#include "webview/window_state.h"

namespace mirval {

void on_main_window_event(App& app, const std::string& label, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  if (auto window_state = app.try_state<webview::WindowStateService>()) window_state->save(label);
  // FIXME: focus reloads and language sync of the main window.
  if (label == "main" && event.prevent_close) {
    *event.prevent_close = true;
    (void)app.platform().windows->hide("main");
  }
}

}  // namespace mirval
