#pragma once

#include <cstdint>
#include <optional>

#include "platform/windows.h"

namespace mirval {
class App;
}

namespace mirval::webview {

enum class Theme { Light, Dark };

// The theme stored in "theme" (read now, trimmed): exactly "light" or "dark"; anything else, an
// empty, missing or unreadable file follows the system. Any thread.
std::optional<Theme> stored_theme(App& app);

// The process-wide theme byte: 1 light, 2 dark, 0 follow the system.
std::uint8_t theme_byte(std::optional<Theme> theme);

// The window builder's preferred theme: System when none is stored.
platform::WindowTheme window_theme(std::optional<Theme> theme);

// Whether the desktop asks for a dark look. Any thread.
bool system_uses_dark_theme(App& app);

// The stored theme, the desktop's when none is stored. Any thread.
bool effective_dark_mode(App& app);

// The colour every window and web view of the program shows before its page paints: white for
// the light theme byte, #202020 for the dark one, and for "follow the system" whichever the
// desktop asks for. Any thread.
platform::Rgba window_background_color(App& app);

// The look of the program's native menus: light or dark forced, or following the desktop.
// UI thread.
void set_app_dark_mode(App& app, std::optional<Theme> theme);

}  // namespace mirval::webview
