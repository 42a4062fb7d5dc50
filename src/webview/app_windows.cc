#include "webview/app_windows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>

#include "common/failure.h"
#include "common/json.h"
#include "common/url.h"
#include "config/embedded_config.h"
#include "config/embedded_files.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "scripts/page_script.h"
#include "webview/service_shims.h"
#include "webview/theme.h"
#include "webview/web_view_state.h"
#include "webview/window_state.h"

namespace mirval::webview {
namespace {

using enum WindowRole;
using enum ThemeSource;
using enum InitScripts;

// clang-format off
constexpr std::array<WindowRow, 7> WINDOW_TABLE = {{
  {Main,     "index.html",    1100, 780, 420, 560, true,  false, Stored, VersionLanguagePage, true},
  {Extra,    "",              1100, 780, 420, 560, true,  false, Stored, VersionLanguagePage, true},
  {Settings, "settings.html",  560, 640, 420, 420, true,  false, Stored, Language,            false},
  {Update,   "update.html",    460, 360,   0,   0, false, true,  System, Language,            false},
  {Limit,    "limit.html",     500, 600, 400, 420, true,  false, System, Language,            false},
  {Approval, "approval.html",  460, 320,   0,   0, false, true,  System, Language,            false},
  {Pair,     "",               480, 660, 360, 480, true,  true,  System, Page,                false},
}};
// clang-format on

// The windows of one question each, whose fixed size must hold every line and button of their
// page however large the desktop draws text.
bool grows_with_text(WindowRole role) { return role == Update || role == Limit || role == Approval; }

// Windows that open by themselves, while the person may be typing elsewhere: they leave the
// keyboard where it is, so no key meant for another window answers them.
bool opens_by_itself(WindowRole role) { return role == Update || role == Approval; }

// A zoom this close to 1.0 is the engine's own.
constexpr double ZOOM_TOLERANCE = 0.001;

void apply_stored_zoom(App& app, std::string_view label) {
  auto state = app.try_state<WebViewState>();
  if (!state) return;
  const double zoom = state->zoom_factor.with_lock([](double& z) { return z; });
  if (std::fabs(zoom - 1.0) > ZOOM_TOLERANCE)
    ignore_failure(app.platform().windows->set_zoom(label, zoom),
                   "the stored zoom was not applied");
}

}  // namespace

const WindowRow& window_row(WindowRole role) {
  for (const auto& row : WINDOW_TABLE) {
    if (row.role == role) return row;
  }
  return WINDOW_TABLE[0];
}

std::string first_page_url(std::string_view first_page) {
  if (auto url = parse_url(first_page)) return url->href();
  return config::local_page_url(first_page);
}

platform::UserAgentProduct webview_user_agent(App& app) {
  // WebKitGTK gives no Chromium version to claim, so the engine's own user agent stays and the
  // service tells the program by its token.
  return {"MirvalDesktop", app.config().identity.version};
}

std::string version_init_script(std::string_view version) {
  return "window.__MIR_APP_VERSION__=" + js_string(version) + ";";
}

std::string_view page_script_text() { return scripts::page_script(); }

std::string service_addresses_init_script(App& app) {
  const auto& service = service_config(app);
  json addresses = {
      {"help_origin", service.help_origin},     {"service_domain", service.service_domain},
      {"sign_in_hosts", service.sign_in_hosts}, {"signin_origin", service.signin_origin},
      {"web_origin", service.web_origin},       {"website", service.website},
  };
  return "window.__MIR_SERVICE__=" + js_json(addresses) + ";";
}

std::string_view app_icon() { return embedded::app_icon(); }

platform::WindowSpec app_window_spec(App& app, WindowRole role, std::string label, std::string url,
                                     platform::Visibility visibility) {
  const WindowRow& row = window_row(role);
  platform::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = "MIRVAL";
  spec.width = row.width;
  spec.height = row.height;
  spec.min_width = row.min_width;
  spec.min_height = row.min_height;
  spec.resizable = row.resizable;
  spec.always_on_top = row.always_on_top;
  if (grows_with_text(role)) {
    // Built on the UI thread (open_window_once). A smaller text fits the size as it is.
    const double scale = std::max(1.0, app.platform().appearance->text_scale());
    spec.width = static_cast<int>(std::lround(row.width * scale));
    spec.height = static_cast<int>(std::lround(row.height * scale));
    spec.min_width = static_cast<int>(std::lround(row.min_width * scale));
    spec.min_height = static_cast<int>(std::lround(row.min_height * scale));
  }
  spec.center = true;
  spec.visibility = visibility;
  if (opens_by_itself(role)) spec.show_focus = platform::ShowFocus::Leave;
  if (role == Approval) spec.kind = platform::WindowKind::Dialog;
  spec.theme =
      row.theme == Stored ? window_theme(stored_theme(app)) : platform::WindowTheme::System;
  spec.background = window_background_color(app);
  spec.icon_png = std::string(app_icon());
  if (role == Main || role == Extra || role == Pair) spec.user_agent_product = webview_user_agent(app);

  // The addresses in force come first, so every later script and the page can read them; then
  // the stand-ins for the page's notifications and dialogs, in every window alike.
  spec.init_scripts.push_back(service_addresses_init_script(app));
  spec.init_scripts.emplace_back(service_shims_script());
  switch (row.scripts) {
    case VersionLanguagePage:
      spec.init_scripts.push_back(version_init_script(app.config().identity.version));
      spec.init_scripts.push_back(lang_region_init_script(app));
      spec.init_scripts.emplace_back(page_script_text());
      break;
    case Language:
      spec.init_scripts.push_back(lang_region_init_script(app));
      break;
    case Page:
      spec.init_scripts.emplace_back(page_script_text());
      break;
  }

  // Every app window gets the program's edit menu; the rest belongs to the main and extra
  // windows only, the others keep the engine's own behaviour.
  spec.handlers.context_menu = true;
  spec.handlers.navigation = row.app_window;
  spec.handlers.load_failures = row.app_window;
  spec.handlers.downloads = row.app_window;
  spec.handlers.page_fullscreen = row.app_window;
  spec.handlers.title_icon_menu = row.app_window;
  if (row.app_window) spec.title_icon_name = std::string(ui_strings(app).title_icon_name);
  return spec;
}

Result<void> run_window_build_on_ui(App& app, const std::function<Result<void>()>& build) {
  auto& loop = *app.platform().event_loop;
  if (loop.is_ui_thread()) return build();
  // A caller off the UI thread waits for the build; the UI thread itself never waits.
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto answer = done->get_future();
  loop.post([build, done] { done->set_value(build()); });
  return answer.get();
}

namespace {

Result<void> build_and_restore(App& app, const platform::WindowSpec& spec, bool zoom) {
  TRY(app.platform().windows->build(spec));
  if (zoom) apply_stored_zoom(app, spec.label);
  if (auto window_state = app.try_state<WindowStateService>()) window_state->restore(spec.label, spec.show_focus);
  return {};
}

}  // namespace

Result<void> build_app_window(App& app, const platform::WindowSpec& spec) {
  return run_window_build_on_ui(
      app, [&app, spec]() -> Result<void> { return build_and_restore(app, spec, false); });
}

Result<void> create_app_window(App& app, std::string_view label, std::string_view first_page,
                               platform::Visibility visibility) {
  const WindowRole role = label == "main" ? Main : Extra;
  auto spec =
      app_window_spec(app, role, std::string(label), first_page_url(first_page), visibility);
  return run_window_build_on_ui(
      app, [&app, spec]() -> Result<void> { return build_and_restore(app, spec, true); });
}

void open_new_window(App& app, std::string_view url, std::uint32_t n) {
  auto parsed = parse_url(url);
  if (!parsed) return;
  ignore_failure(create_app_window(app, "win-" + std::to_string(n), parsed->href(),
                                   platform::Visibility::Shown),
                 "the new window was not opened");
}

void open_settings_window(App& app) {
  auto opened = run_window_build_on_ui(app, [&app]() -> Result<void> {
    auto& windows = *app.platform().windows;
    if (windows.exists("settings")) {
      ignore_failure(windows.unminimize("settings"), "the settings window was not unminimised");
      ignore_failure(windows.show("settings"), "the settings window was not shown");
      ignore_failure(windows.focus("settings"), "the settings window was not focused");
      return {};
    }
    auto spec = app_window_spec(app, Settings, "settings", first_page_url("settings.html"),
                                platform::Visibility::Shown);
    return build_and_restore(app, spec, false);
  });
  ignore_failure(opened, "the settings window was not opened");
}

void open_window_once(App& app, WindowRole role, std::string_view label) {
  platform::assert_ui_thread();
  if (app.platform().windows->exists(label)) return;
  auto spec =
      app_window_spec(app, role, std::string(label), first_page_url(window_row(role).first_page),
                      platform::Visibility::Shown);
  ignore_failure(build_app_window(app, spec),
                 "the " + std::string(label) + " window was not opened");
}

void close_window_if_open(App& app, std::string_view label) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  if (windows.exists(label))
    ignore_failure(windows.close(label), "the " + std::string(label) + " window was not closed");
}

}  // namespace mirval::webview
