#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirval {

class App;

// The argument after the first "--goto" that has one, when it is an address of the web app
// (the web-app origin followed by "/"); a value that is not is skipped, never read as an option.
std::optional<std::string> find_goto_url(std::string_view web_origin,
                                         const std::vector<std::string>& args);
std::optional<std::string> find_goto_url(App& app, const std::vector<std::string>& args);

// The web-app address a link of the program's scheme points to; none when the link only brings
// the main window forward ("mirval://", "mirval://auth-done…") or is no such link.
std::optional<std::string> deep_link_target(std::string_view web_origin, std::string_view link);

// Follows a mirval: link: the main window goes to its target and is told with the page event
// {"type": "open", "url": <target>}, or only comes forward.
void handle_deep_link(App& app, std::string_view link);

// Links handed over by the desktop while the program runs; all or none are followed.
void on_deep_link_event(App& app, const std::vector<std::string>& urls);

// A second launch handed over its arguments (its program path included) and working directory:
// the first mirval:// argument, else a "--goto" address of the web app, else the main window
// comes forward.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace mirval
