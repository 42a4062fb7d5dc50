#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirval {

class App;

// Bringing the main window forward, sending it somewhere and telling pages something. None of
// these reports a failure: a missing window, an address that does not parse and a failed script
// are ignored, and nothing waits for a page. UI thread.

// Restores, shows, raises above the others for a moment and focuses the window "main".
void show_main_window(App& app);

// show_main_window, then sends the main window to `url` when it parses.
void navigate_main_window(App& app, std::string_view url);

// Dispatches the page event "mirdesktop" in the main window; `detail` is a script expression
// that callers build from fixed text or through js_json/js_string only.
void dispatch_desktop_event(App& app, std::string_view detail);

// Dispatches the page event "mirdesktop" in the window `label` with `detail` as compact JSON.
void dispatch_window_event(App& app, std::string_view label, const json& detail);

// The script of a page event with the detail expression `detail`.
std::string desktop_event_script(std::string_view detail);

// The argument after the first "--goto" that has one, when it is an address of the web app
// (the web-app origin followed by "/"); a value that is not is skipped, never read as an option.
std::optional<std::string> find_goto_url(std::string_view web_origin,
                                         const std::vector<std::string>& args);
std::optional<std::string> find_goto_url(App& app, const std::vector<std::string>& args);

// The web-app address a link of the program's scheme points to; none when the link only brings
// the main window forward ("mirval://", "mirval://auth-done…") or is no such link.
std::optional<std::string> deep_link_target(std::string_view web_origin, std::string_view link);

// Follows a mirval: link: the main window goes to its target and is told with the page event
// {type:'open',url:<target>}, or only comes forward.
void handle_deep_link(App& app, std::string_view link);

// Links handed over by the desktop while the program runs; all or none are followed.
void on_deep_link_event(App& app, const std::vector<std::string>& urls);

// A second launch handed over its arguments (its program path included) and working directory:
// the first mirval:// argument, else a "--goto" address of the web app, else the main window
// comes forward.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace mirval
