/*
 * Handles window events on the UI thread. A window other than the main one only saves its state
 * when asked to close. The main window's close request is turned into putting the window away;
 * when the main window gains focus it is unparked, reloads once if a reload is pending, and starts
 * a language sync when a token is held.
 */
#include "shell/main_window_events.h"

#include "common/failure.h"
#include "core/app.h"
#include "core/app_state.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/remote_state.h"
#include "remote/ui_language_sync.h"
#include "webview/main_window.h"
#include "webview/window_state.h"

namespace mirval {
namespace {

bool signed_in(App& app) {
  auto remote = app.try_state<remote::RemoteState>();
  // Signed in means RemoteState exists and holds a token; the token is read under its lock.
  return remote && remote->token.with_lock([](auto& token) { return token.has_value(); });
}

void on_main_focused(App& app) {
  webview::unpark_main_window(app);
  auto& windows = *app.platform().windows;
  auto state = app.try_state<AppState>();
  // exchange(false) clears the flag as it reads it, so only the first focus event reloads; because
  // the exchange runs before the existence check, the flag is cleared even when no main window
  // exists.
  if (state && state->reload_pending.exchange(false) && windows.exists("main"))
    ignore_failure(windows.eval("main", "location.reload()"), "the main window was not reloaded");
  if (signed_in(app)) spawn_language_sync(app);
}

}  // namespace

void on_main_window_event(App& app, const std::string& label, platform::WindowEvent& event) {
  platform::assert_ui_thread();
  auto window_state = app.try_state<webview::WindowStateService>();
  if (label != "main") {
    // Saved while the window still exists; it closes for good after this.
    if (event.kind == platform::WindowEventKind::CloseRequested && window_state)
      window_state->save(label);
    return;
  }
  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested:
      if (event.prevent_close) *event.prevent_close = true;
      webview::put_away_main_window(app);
      // Saved once put away, so the next start keeps it in the tray like this one.
      if (window_state) window_state->save("main");
      break;
    case platform::WindowEventKind::Focused:
      on_main_focused(app);
      break;
    default:
      break;
  }
}

void spawn_language_sync(App& app) { remote::ui_language_sync_task(app); }

}  // namespace mirval
