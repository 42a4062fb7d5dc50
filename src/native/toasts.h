#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirval {
class App;
}

namespace mirval::native {

// The path of "icon.png" in the local folder, written from the application icon when missing;
// none only when the user's local data folder cannot be resolved.
std::optional<std::string> toast_icon_path(App& app);

// Shows `count` unread items: the tray tooltip reads "MIRVAL", or "MIRVAL — <count> <word>" in
// the UI language, and the taskbar badge follows. UI thread.
void set_unread_count(App& app, std::int64_t count);

// Removes the program's notifications from the desktop's notification history; a failure ends
// it silently. UI thread.
void clear_toasts(App& app);

}  // namespace mirval::native
