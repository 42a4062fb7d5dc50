#pragma once

#include <string>

namespace mirval {
class App;
}

namespace mirval::native {

// The one listener of the program's native menu events ("am." and "cm." ids). UI thread.
void on_menu_event(App& app, const std::string& item_id);

// Builds the app menu and pops it up at the top-left corner of the window `label`. Any thread.
void build_app_menu(App& app, const std::string& label);

}  // namespace mirval::native
