#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/windows.h"

namespace mirval {
class App;
}

namespace mirval::webview {

// Every window of the program, by the job it has. The label of an Extra window is "win-<n>".
enum class WindowRole { Main, Extra, Settings, Update, Limit, Approval, Pair };

// Where the window's preferred theme comes from.
enum class ThemeSource { Stored, System };

// The initialisation scripts of the table, after the service addresses every window gets first.
enum class InitScripts { VersionLanguagePage, Language, Page };

// One row of the window table: geometry and flags of each kind of window.
struct WindowRow {
  WindowRole role;
  std::string_view first_page;  // a local page; empty when the caller gives the address
  int width;
  int height;
  int min_width;  // 0 x 0: no minimum
  int min_height;
  bool resizable;
  bool always_on_top;
  ThemeSource theme;
  InitScripts scripts;
  // The title-bar icon opens the app menu, and the web view's downloads, failed loads,
  // full-screen elements and navigations are the program's (the main and extra windows).
  bool app_window;
};

const WindowRow& window_row(WindowRole role);

// The complete build of a window of `role`: the row's geometry and flags, title "MIRVAL",
// centred, the theme background, the icon, the user agent, the web-view settings, and the init
// scripts in order (service addresses, the notification and dialog stand-ins, then the row's).
// The stored theme is read now.
platform::WindowSpec app_window_spec(App& app, WindowRole role, std::string label, std::string url,
                                     platform::Visibility visibility);

// The address of `first_page`: an absolute URL stays as it is, anything else is a page of the
// local origin ("index.html").
std::string first_page_url(std::string_view first_page);

// Builds a window from its spec and restores what the window state keeps for its label: the one
// way every window of the program is made. Any thread: the build runs on the UI thread, in place
// when called there.
Result<void> build_app_window(App& app, const platform::WindowSpec& spec);

// Builds the main window or an extra "win-<n>" window on `first_page`, then applies the stored
// zoom and the saved window state. Any thread: the build itself runs on the UI thread, in place
// when called there. Fails only when the icon cannot be set or the window cannot be built.
Result<void> create_app_window(App& app, std::string_view label, std::string_view first_page,
                               platform::Visibility visibility);

// The extra window "win-<n>" on `url`, when it parses as an absolute URL; every failure is
// dropped. Any thread but the UI thread's callers use it too.
void open_new_window(App& app, std::string_view url, std::uint32_t n);

// Brings the window "settings" forward, or builds it; failures are dropped. Any thread.
void open_settings_window(App& app);

// Builds the window `label` of `role`, shown on its row's first page, unless a window of that
// label is open already; a failed build is dropped. UI thread.
void open_window_once(App& app, WindowRole role, std::string_view label);

// Closes the window `label` when it is open; a failed close is dropped. UI thread.
void close_window_if_open(App& app, std::string_view label);

// The product token the web views of the main, extra and sign-in windows add to the engine's
// user agent: "MirvalDesktop/<version>". Any thread.
platform::UserAgentProduct webview_user_agent(App& app);

// The init script that tells a page the program's version: window.__MIR_APP_VERSION__="1.2.53";
std::string version_init_script(std::string_view version);

// The first init script of every window: window.__MIR_SERVICE__ set to the addresses in force
// (help_origin, service_domain, sign_in_hosts, signin_origin, web_origin, website). Any thread.
std::string service_addresses_init_script(App& app);

// The page script of the main, extra and sign-in windows. Any thread.
std::string_view page_script_text();

// The window and tray icon as PNG bytes.
std::string_view app_icon();

// Runs `build` on the UI thread: in place when called there, else posted and waited for.
Result<void> run_window_build_on_ui(App& app, const std::function<Result<void>()>& build);

}  // namespace mirval::webview
