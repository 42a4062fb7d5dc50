/*
 * Moves the main window between screen, tray and taskbar and sends events to pages, all on the UI
 * thread except the exit calls, which post their work there. WebViewState's main_parked flag marks
 * a main window minimised for want of a tray icon: put_away sets it, show and unpark clear it, and
 * a tray that appears consumes it by hiding the window.
 */
#include "webview/main_window.h"

#include "common/failure.h"
#include "common/url.h"
#include "core/app.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/web_view_state.h"
#include "webview/window_state.h"

namespace mirval::webview {

void show_main_window(App& app) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  // Cleared first, so a tray that shows later does not hide the window just brought back.
  unpark_main_window(app);
  ignore_failure(windows.unminimize("main"), "the main window was not unminimised");
  ignore_failure(windows.show("main"), "the main window was not shown");
  // Raised above every other window for a moment, so it comes forward even when another
  // program has the focus.
  ignore_failure(windows.set_always_on_top("main", true), "the main window was not raised");
  ignore_failure(windows.focus("main"), "the main window was not focused");
  ignore_failure(windows.set_always_on_top("main", false),
                 "the main window was left above the others");
}

namespace {

void set_main_parked(App& app, bool parked) {
  if (auto state = app.try_state<WebViewState>()) state->main_parked.store(parked);
}

}  // namespace

void put_away_main_window(App& app) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  // With a tray, the window is hidden and left unflagged; without one, it is minimised and
  // flagged.
  if (app.platform().tray->shown()) {
    set_main_parked(app, false);
    ignore_failure(windows.hide("main"), "the main window was not hidden");
    return;
  }
  ignore_failure(windows.minimize("main"), "the main window was not minimised");
  set_main_parked(app, true);
}

void on_tray_shown_changed(App& app, bool shown) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  if (shown) {
    auto state = app.try_state<WebViewState>();
    // exchange reads and clears the flag in one step, so each parking hides the window at most
    // once.
    if (state && state->main_parked.exchange(false))
      ignore_failure(windows.hide("main"), "the main window was not hidden");
  } else if (!windows.is_visible("main")) {
    put_away_main_window(app);
  }
}

void unpark_main_window(App& app) {
  platform::assert_ui_thread();
  set_main_parked(app, false);
}

void navigate_main_window(App& app, std::string_view url) {
  platform::assert_ui_thread();
  show_main_window(app);
  auto& windows = *app.platform().windows;
  auto parsed = parse_url(url);
  // The window is shown even when the address does not parse.
  if (!windows.exists("main") || !parsed) return;
  ignore_failure(windows.navigate("main", parsed->href()),
                 "the main window did not go to the page");
}

void dispatch_window_event(App& app, std::string_view label, const json& detail) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  if (!windows.exists(label)) return;
  const std::string script =
      "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:" + js_json(detail) + "}))";
  ignore_failure(windows.eval(label, script), "an event did not reach the page");
}

void dispatch_desktop_event(App& app, const json& detail) {
  platform::assert_ui_thread();
  dispatch_window_event(app, "main", detail);
}

void exit_app(App& app, int code) {
  app.platform().event_loop->post([&app, code] {
    // The state is saved before the loop is told to exit.
    if (auto window_state = app.try_state<WindowStateService>()) window_state->save_all();
    app.platform().event_loop->exit(code);
  });
}

void restart_app(App& app) {
  // Set before the exit is posted, so it is already set when the loop ends.
  app.context().restart_requested.store(true);
  exit_app(app, 0);
}

}  // namespace mirval::webview
