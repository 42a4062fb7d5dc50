#include "shell/setup.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/runtime.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/settings.h"
#include "core/tray_texts.h"
#include "files/files_state.h"
#include "native/app_menu.h"
#include "native/global_shortcut.h"
#include "native/jump_list.h"
#include "native/native_state.h"
#include "native/service_files.h"
#include "native/toasts.h"
#include "native/tray_menu.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/api_client.h"
#include "remote/device_loop.h"
#include "remote/http_client.h"
#include "remote/remote_commands.h"
#include "remote/remote_state.h"
#include "remote/session_token.h"
#include "shell/deep_links.h"
#include "shell/state_files.h"
#include "update/update_check.h"
#include "update/update_state.h"
#include "webview/app_windows.h"
#include "webview/main_window.h"
#include "webview/theme.h"
#include "webview/web_trust.h"
#include "webview/web_view_state.h"

namespace mirval {
namespace {

constexpr const char* APP_USER_MODEL_ID = "com.mirval.app";
constexpr const char* IDENTITY_KEY = "Software\\Classes\\AppUserModelId\\com.mirval.app";

void register_app_identity(App& app) {
  auto& platform = app.platform();
  ignore_failure(platform.process_identity->set_app_user_model_id(APP_USER_MODEL_ID),
                 "the application id was not set");
  auto icon_path = native::toast_icon_path(app);
  if (!platform.registry->create_key(IDENTITY_KEY)) return;
  ignore_failure(platform.registry->set_string(IDENTITY_KEY, "DisplayName", "MIRVAL"),
                 "the application's name was not registered");
  if (icon_path)
    ignore_failure(platform.registry->set_string(IDENTITY_KEY, "IconUri", *icon_path),
                   "the application's icon was not registered");
  ignore_failure(platform.registry->set_string(IDENTITY_KEY, "IconBackgroundColor", "FF0A1628"),
                 "the application's icon colour was not registered");
}

}  // namespace

void wire_service_events(App& app, remote::RemoteState& state) {
  state.on_session_closed = [&app] {
    native::set_unread_count(app, 0);
    native::clear_toasts(app);
  };
  state.on_language_changed = [&app] { native::rebuild_tray_menu(app); };
}

void wire_web_view_events(App& app, webview::WebViewState& state) {
  state.on_save_link_chosen = [&app](const Url& url, std::optional<std::string> path) {
    native::on_save_as_chosen(app, url, std::move(path));
  };
}

namespace {

// The settings and the state they seed; the shortcut to register once the windows are up.
std::string manage_app_state(App& app) {
  Settings settings = read_settings(app);
  const std::string shortcut = settings.shortcut;
  app.manage(std::make_shared<AppState>(std::move(settings)));
  return shortcut;
}

// File access state, with the program's folders resolved once they exist.
void manage_files_state(App& app) {
  auto files_state = files::load_files_state(app);
  // A change of the folder list wakes the device loop, once the service state is there.
  files_state->on_folders_changed = [&app] {
    if (auto remote = app.try_state<remote::RemoteState>()) remote->wake.notify();
  };
  app.manage(std::move(files_state));
}

// The service state: the device id, the service's HTTP client, the avatar and the saved
// session.
std::shared_ptr<remote::RemoteState> manage_remote_state(App& app, const std::string& local_dir) {
  std::string device_id = read_or_create_device_id(app, local_dir);
  auto client = remote::HttpClient::create(
      remote::service_client_config(app.config().identity, service_config(app)));
  if (!client) fatal_exit("http client: " + client.error().message);
  auto remote_state = std::make_shared<remote::RemoteState>();
  remote_state->device_id = std::move(device_id);
  remote_state->http_client = client.release_value();
  const std::string avatar = join_path(local_dir, "ai_avatar.png");
  if (path_exists(avatar)) remote_state->ai_avatar.set(avatar);
  wire_service_events(app, *remote_state);
  app.manage(remote_state);
  // The session token is opened on the pool, now that the service state is there, since opening
  // may wait on the desktop's key store.
  remote::restore_saved_token(app);
  return remote_state;
}

// The update state and its check loop.
void start_updates(App& app) {
  app.manage(std::make_shared<update::UpdateState>());
  const bool packaged = app.platform().process_identity->is_packaged();
  app.runtime().spawn([&app, packaged] { update::update_check_loop(app, packaged); });
}

// Zoom, theme, window and desktop-integration state, then the app-wide dark mode from the
// stored theme read again.
void manage_window_state(App& app, const std::string& local_dir) {
  auto web_view_state = std::make_shared<webview::WebViewState>(read_zoom(local_dir));
  wire_web_view_events(app, *web_view_state);
  app.manage(std::move(web_view_state));
  app.context().theme_mode.store(webview::theme_byte(webview::stored_theme(app)));
  app.manage(std::make_shared<native::NativeState>());
  update::install_update_hooks(app);
  native::install_service_file_hooks(app);
  webview::set_app_dark_mode(app, webview::stored_theme(app));
}

// A web-view cache of an older revision is wiped once; the web app, whose stored session goes
// with it, then gets the saved token back one time.
void clear_outdated_web_cache(App& app, const std::string& local_dir,
                              remote::RemoteState& remote_state) {
  if (cache_revision_current(local_dir)) return;
  auto& windows = *app.platform().windows;
  if (windows.exists("main")) {
    remote_state.restore_pending.store(true);
    ignore_failure(windows.clear_browsing_data("main"), "the outdated web cache was not cleared");
  }
  write_cache_revision(local_dir);
}

// The tray icon, its menu and its events.
Result<void> create_tray(App& app) {
  auto& platform = app.platform();
  platform::TraySpec tray;
  tray.id = "tray";
  tray.icon_png = std::string(webview::app_icon());
  tray.tooltip = "MIRVAL";
  tray.menu = TRY(native::build_tray_menu(app));
  platform.tray->on_menu_click(
      [&app](const std::string& id) { native::on_tray_menu_event(app, id); });
  platform.tray->on_icon_event(
      [&app](platform::TrayIconEvent event) { native::on_tray_icon_event(app, event); });
  platform.tray->on_shown_changed(
      [&app](bool shown) { webview::on_tray_shown_changed(app, shown); });
  TRY(platform.tray->create(tray));
  // The desktop tells only later whether it shows the icon: a main window that starts hidden
  // waits minimised till then, so it can always be found.
  if (platform.windows->exists("main") && !platform.windows->is_visible("main") &&
      !platform.tray->shown())
    webview::put_away_main_window(app);
  return {};
}

// Asked for here, answered whenever the desktop answers: setup does not wait for it.
void register_global_shortcut(App& app, const std::string& shortcut) {
  native::apply_global_shortcut(app, shortcut, [&app](const platform::ShortcutAnswer& answer) {
    native::report_shortcut_refusal(app, answer);
  });
}

// The program's link schemes, and what a link opened through one of them does.
void register_link_schemes(App& app) {
  auto& deep_links = *app.platform().deep_links;
  for (const auto& scheme : app.config().deep_link_schemes()) {
    if (!deep_links.register_scheme(scheme)) break;
  }
  deep_links.on_open_urls(
      [&app](const std::vector<std::string>& urls) { on_deep_link_event(app, urls); });
}

}  // namespace

Result<void> setup_app(App& app, StartMode mode) {
  platform::assert_ui_thread();
  // The service addresses in force, read once; every window and page decision uses them.
  TRY(register_service_addresses(app));
  // The web views trust the extra CAs, if any, before a window loads.
  TRY(webview::install_web_trust(app));

  const std::string shortcut = manage_app_state(app);
  register_app_identity(app);
  const std::string local_dir = app_data_dir(app);
  ignore_failure(create_private_dirs(local_dir), "the data folder was not made");
  manage_files_state(app);
  if (auto language = read_account_language(local_dir))
    app.context().language_preference.set(*language);
  auto remote_state = manage_remote_state(app, local_dir);
  // The runtime's start gate holds the background loops until setup has returned.
  app.runtime().spawn([&app] { remote::device_loop(app); });
  start_updates(app);
  manage_window_state(app, local_dir);
  app.platform().menus->on_menu_event(
      [&app](const std::string& id) { native::on_menu_event(app, id); });

  // The main window opens on the start page at every launch.
  TRY(webview::create_app_window(
      app, "main", "index.html",
      mode == StartMode::Minimized ? platform::Visibility::Hidden : platform::Visibility::Shown));
  clear_outdated_web_cache(app, local_dir, *remote_state);
  TRY(create_tray(app));
  // The jump list is built after setup returns.
  native::schedule_jump_list(app);
  if (auto url = find_goto_url(app, app.args())) webview::navigate_main_window(app, *url);
  register_global_shortcut(app, shortcut);
  register_link_schemes(app);
  return {};
}

}  // namespace mirval
