#pragma once

#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace mirval {

class App;

// Unregisters every global shortcut of the program, then registers `accelerator` unless it is
// empty. UI thread. False when the registration failed.
bool apply_global_shortcut(App& app, std::string_view accelerator);

// The handler of every global shortcut. UI thread.
void on_global_shortcut(App& app, const std::string& accelerator, platform::ShortcutState state);

}  // namespace mirval
