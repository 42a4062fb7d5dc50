#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/menus.h"
#include "platform/tray.h"

namespace mirval {
class App;
}

namespace mirval::native {

// The accelerators offered in the tray's shortcut submenu; the empty text turns it off.
inline constexpr std::array<std::string_view, 4> SHORTCUT_CHOICES = {
    "Ctrl+Shift+Space", "Alt+Space", "Ctrl+Alt+Space", ""};

// The tray menu in the current language. UI thread. Replaces the shortcut items of AppState.
Result<platform::Menu> build_tray_menu(App& app);

// Builds the tray menu again in the current language and sets it on the tray icon (the old menu
// stays when either fails), then has the jump list built again. UI thread.
void rebuild_tray_menu(App& app);

// "Ctrl+Shift+Space" → "Ctrl + Shift + Space".
std::string shortcut_label(std::string_view accelerator);

// The index of a shortcut item id, "sc:0" to "sc:3"; none for any other text. Any thread.
std::optional<std::size_t> shortcut_choice_index(std::string_view item_id);

// Registers choice `index` of SHORTCUT_CHOICES; when the desktop does not take it (another
// program holds it, the person declines, the call fails), tells the person, and the previous
// shortcut stays in force. The setting and the one mark show the shortcut in force, also while
// the desktop has not answered yet. UI thread.
void choose_shortcut(App& app, std::size_t index);

// UI thread.
void on_tray_menu_event(App& app, const std::string& item_id);
void on_tray_icon_event(App& app, platform::TrayIconEvent event);

}  // namespace mirval::native
