#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/menus.h"

namespace mirval {
class App;
struct UiStrings;
}  // namespace mirval

namespace mirval::native {

// What the app menu shows besides its labels, as it stands when the menu is built.
struct AppMenuState {
  // "Open file…" is offered only while a folder is authorized.
  bool has_authorized_folders = false;
  bool fullscreen = false;
  bool dark_theme = false;
};

// An enabled item with the id "am." + `action`. Any thread.
platform::MenuEntry am_item(std::string_view action, std::string_view label,
                            std::string_view accelerator = {});

// The File, Edit, View, Go and Help submenus. Any thread.
platform::Menu app_menu(const UiStrings& strings, const AppMenuState& state);

// Builds the app menu in the current language and pops it up at the top-left corner of the
// window `label`, after noting the window for the menu's actions. Nothing when the window is
// not open or the menu cannot be made. UI thread.
void build_app_menu(App& app, const std::string& label);

// The one listener of the program's native menu events: "am." ids run their app action on the
// window whose app or edit menu opened last, "cm." ids are conversation-menu choices, anything
// else is ignored. UI thread.
void on_menu_event(App& app, const std::string& item_id);

}  // namespace mirval::native
