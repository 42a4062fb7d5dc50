#include "native/app_menu.h"

namespace mirval::native {

// FIXME: route app-menu and conversation-menu items.
void on_menu_event(App&, const std::string&) {}

}  // namespace mirval::native
