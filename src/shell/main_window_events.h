#pragma once

#include <string>

#include "platform/windows.h"

namespace mirval {

class App;

// Window events of every app window. Only the main window's matter here: closing it hides it
// (the program stays in the tray), and when it gains the focus it reloads its page once after a
// payment or billing page was opened outside, and resyncs the account language when signed in.
// The window state of every window is saved when it is asked to close. UI thread.
void on_main_window_event(App& app, const std::string& label, platform::WindowEvent& event);

// Starts the account-language sync as a detached task; nothing waits for it. Any thread.
void spawn_language_sync(App& app);

}  // namespace mirval
