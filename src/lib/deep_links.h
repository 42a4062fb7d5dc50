#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirval {

class App;

// The web-app URL following a "--goto" argument, if any.
std::optional<std::string> find_goto_url(App& app, const std::vector<std::string>& args);

// Brings the main window forward and sends it to `url`. UI thread.
void navigate_main_window(App& app, std::string_view url);

// Links opened while the program runs. UI thread.
void on_deep_link_event(App& app, const std::vector<std::string>& urls);

// A second launch handed over its arguments and working directory. UI thread.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace mirval
