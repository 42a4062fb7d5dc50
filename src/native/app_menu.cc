#include "native/app_menu.h"

namespace mirval::native {

// FIXME: route app-menu and conversation-menu items.
void on_menu_event(App&, const std::string&) {}

// FIXME: build the File, Edit, View, Go and Help menu.
void build_app_menu(App&, const std::string&) {}

}  // namespace mirval::native
