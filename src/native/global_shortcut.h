#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace mirval {
class App;
}

namespace mirval::native {

// Unregisters every global shortcut of the program, then registers `accelerator` unless it is
// empty. UI thread. `done` learns whether it is registered (true for the empty text) when the
// desktop answers: at once or later, and never when the desktop does not answer or a later
// apply came first.
void apply_global_shortcut(App& app, std::string_view accelerator,
                           std::function<void(bool registered)> done = {});

// The handler of every global shortcut. UI thread.
void on_global_shortcut(App& app, const std::string& accelerator, platform::ShortcutState state);

}  // namespace mirval::native
