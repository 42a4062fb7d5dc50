#pragma once

#include <string>

#include "platform/windows.h"

namespace mirval {

class App;

// Window events of every app window; closing the main window hides it. UI thread.
void on_main_window_event(App& app, const std::string& label, platform::WindowEvent& event);

}  // namespace mirval
