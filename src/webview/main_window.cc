#include "webview/main_window.h"

#include "common/url.h"
#include "core/app.h"
#include "platform/platform.h"
#include "webview/web_view_state.h"
#include "webview/window_state.h"

namespace mirval::webview {

void show_main_window(App& app) {
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  unpark_main_window(app);
  (void)windows.unminimize("main");
  (void)windows.show("main");
  // Raised above every other window for a moment, so it comes forward even when another
  // program has the focus.
  (void)windows.set_always_on_top("main", true);
  (void)windows.focus("main");
  (void)windows.set_always_on_top("main", false);
}

namespace {

void set_main_parked(App& app, bool parked) {
  if (auto state = app.try_state<WebViewState>()) state->main_parked.store(parked);
}

}  // namespace

void put_away_main_window(App& app) {
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  if (app.platform().tray->shown()) {
    set_main_parked(app, false);
    (void)windows.hide("main");
    return;
  }
  (void)windows.minimize("main");
  set_main_parked(app, true);
}

void on_tray_shown_changed(App& app, bool shown) {
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  if (shown) {
    auto state = app.try_state<WebViewState>();
    if (state && state->main_parked.exchange(false)) (void)windows.hide("main");
  } else if (!windows.is_visible("main")) {
    put_away_main_window(app);
  }
}

void unpark_main_window(App& app) { set_main_parked(app, false); }

void navigate_main_window(App& app, std::string_view url) {
  show_main_window(app);
  auto& windows = *app.platform().windows;
  auto parsed = parse_url(url);
  if (!windows.exists("main") || !parsed) return;
  (void)windows.navigate("main", parsed->href());
}

void dispatch_window_event(App& app, std::string_view label, const json& detail) {
  auto& windows = *app.platform().windows;
  if (!windows.exists(label)) return;
  (void)windows.eval(label, "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:" +
                                js_json(detail) + "}))");
}

void dispatch_desktop_event(App& app, const json& detail) {
  dispatch_window_event(app, "main", detail);
}

void exit_app(App& app, int code) {
  app.platform().event_loop->post([&app, code] {
    if (auto window_state = app.try_state<WindowStateService>()) window_state->save_all();
    app.platform().event_loop->exit(code);
  });
}

}  // namespace mirval::webview
