#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace mirval {
class App;
}

namespace mirval::native {

// Puts `accelerator` in force as the program's global shortcut, or none for the empty text. UI
// thread. `done` gets the desktop's answer when it comes (Registered for the empty text): at
// once or later, and never when the desktop does not answer or a later apply came first. An
// answer other than Registered leaves the shortcut that was in force.
void apply_global_shortcut(App& app, std::string_view accelerator,
                           std::function<void(const platform::ShortcutAnswer&)> done = {});

// Tells the owner why a shortcut did not take, in the notice for its kind, and writes the
// desktop's detail to the log. A desktop that offers no global shortcuts is told once per run,
// and the tray's shortcut choices go grey. UI thread.
void report_shortcut_refusal(App& app, const platform::ShortcutAnswer& answer);

// The handler of every global shortcut. UI thread.
void on_global_shortcut(App& app, const std::string& accelerator, platform::ShortcutState state);

}  // namespace mirval::native
