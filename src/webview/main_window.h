#pragma once

#include <string_view>

#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::webview {

// Bringing the main window forward, sending it somewhere and telling pages something. None of
// these reports a failure: a missing window, an address that does not parse and a failed script
// are ignored, and nothing waits for a page. UI thread.

// Restores, shows, raises above the others for a moment and focuses the window "main".
void show_main_window(App& app);

// Takes the main window off the screen as closing it does: into the tray while the tray icon
// shows, else minimised, since a hidden window could not be found again.
void put_away_main_window(App& app);

// The tray icon came or went: a window minimised for want of it goes into the tray, and a window
// hidden in a tray that is gone comes back minimised, without taking the focus.
void on_tray_shown_changed(App& app, bool shown);

// The person brought the main window back: a tray that shows later leaves it where it is.
void unpark_main_window(App& app);

// show_main_window, then sends the main window to `url` when it parses.
void navigate_main_window(App& app, std::string_view url);

// Dispatches the page event "mirdesktop" in the window `label`, or in the main window, with
// `detail` as compact JSON.
void dispatch_window_event(App& app, std::string_view label, const json& detail);
void dispatch_desktop_event(App& app, const json& detail);

// Ends the program with `code` through the shell's exit: the window state is saved first.
// Any thread.
void exit_app(App& app, int code);

// Ends the program as exit_app does (the windows' state saved) and has it start again, the binary
// now installed run with the same arguments. Any thread.
void restart_app(App& app);

}  // namespace mirval::webview
