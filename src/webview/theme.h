#pragma once

#include <cstdint>
#include <optional>

namespace mirval {
class App;
}

namespace mirval::webview {

enum class Theme { Light, Dark };

// The theme stored in "theme": "light" or "dark"; anything else follows the system.
std::optional<Theme> stored_theme(App& app);

// The process-wide theme byte: 1 light, 2 dark, 0 follow the system.
std::uint8_t theme_byte(std::optional<Theme> theme);

// Applies the app-wide light or dark preference (none follows the system).
void set_app_dark_mode(App& app, std::optional<Theme> theme);

}  // namespace mirval::webview
