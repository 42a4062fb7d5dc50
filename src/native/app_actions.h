#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_config.h"
#include "platform/web_view_events.h"

namespace mirval {
class App;
struct UiStrings;
}  // namespace mirval

namespace mirval::native {

// Every app action id: the app menu's items, the edit menu's items and the page's shortcuts
// and menu button all run one of these.
inline constexpr std::array<std::string_view, 34> APP_ACTIONS = {
    "file.new_chat", "file.new_window", "file.open",     "file.settings",   "file.close",
    "file.exit",     "edit.undo",       "edit.redo",     "edit.cut",        "edit.copy",
    "edit.paste",    "edit.select_all", "edit.emoji",    "edit.find",       "edit.copy_link",
    "view.reload",   "view.zoom_in",    "view.zoom_out", "view.zoom_reset", "view.fullscreen",
    "view.theme",    "go.chat",         "go.home",       "go.activity",     "go.brain",
    "go.connectors", "go.billing",      "go.back",       "go.forward",      "help.center",
    "help.report",   "help.updates",    "help.about",    "menu.open",
};

// Runs the action `action` (matched exactly) on the window `label`, or on "main" when that
// window is not open; nothing at all when "main" is missing too, or for an unknown id. Every
// failure is ignored. UI thread.
void dispatch_app_action(App& app, const std::string& label, const std::string& action);

// A key the window took before its page (the page could not, or it is the window's own): runs
// its action on that window. UI thread.
void on_window_key(App& app, const std::string& label, platform::WindowKey key);

// The open window an action runs on: `label`, else "main"; none when neither is open.
std::optional<std::string> resolve_action_window(App& app, const std::string& label);

// Where an action leads. `lang` is the UI language code ("en", "es", "pt", "br").
enum class Destination { Window, NewWindow, Browser };
struct ActionAddress {
  std::string url;
  Destination destination;
  bool operator==(const ActionAddress&) const = default;
};
// The address of a navigation, new-window, billing or help action; none for the other ids.
std::optional<ActionAddress> action_address(std::string_view web_origin,
                                            std::string_view help_origin, std::string_view action,
                                            std::string_view lang);

// Shows, focuses and sends the window to `url` when the window is open and the URL parses.
// UI thread.
void navigate_window(App& app, const std::string& label, std::string_view url);

enum class ZoomChange { In, Out, Reset };
// The index of the first zoom step within 0.001 of `factor`; the default step when none is.
std::size_t zoom_step_index(double factor);
// The factor after `change` from `factor`; zooming stops at the first and the last step.
double next_zoom(double factor, ZoomChange change);
// Changes the zoom of the main and extra windows and writes it to the "zoom" file. UI thread.
void change_zoom(App& app, ZoomChange change);

// Flips the light or dark theme: the "theme" file, the process-wide theme, every open window
// and the look of the program's menus. UI thread.
void toggle_theme(App& app);

// The text of the About box: "MIRVAL", then "<Version> <version> (build <n>)", an empty line
// and the website.
std::string about_text(const UiStrings& strings, std::string_view version, std::uint64_t build,
                       std::string_view website);
// Shows the About box modal to the window. Any thread; the box runs from the UI queue.
void show_about_dialog(App& app, const std::string& label);

// Focuses the window and opens its find bar, from the UI queue. UI thread.
void find_in_page(App& app, const std::string& label);

// Starts the manual update check for the window in a detached task. Any thread.
void spawn_update_check(App& app, const std::string& label);

}  // namespace mirval::native
