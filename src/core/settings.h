#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirval {

class App;

inline constexpr std::string_view DEFAULT_SHORTCUT = "Ctrl+Shift+Space";

// The persistent settings, kept in "settings.json" of the roaming folder.
struct Settings {
  // The global-shortcut accelerator; empty means no shortcut.
  std::string shortcut{DEFAULT_SHORTCUT};
  // The answer to the location prompt: none until asked.
  std::optional<bool> geo;

  bool operator==(const Settings&) const = default;
};

// Reads either accepted form: {"shortcut": "...", "geo": true|false|null} or
// ["shortcut", geo]. Any failure gives none.
std::optional<Settings> parse_settings(std::string_view text);

// The file's exact four lines.
std::string format_settings(const Settings& settings);

// The stored settings, or the defaults when the file is missing or not acceptable.
Settings read_settings(App& app);

// Replaces "settings.json"; failures are ignored. Callers hold the `settings` lock of AppState.
void save_settings(App& app, const Settings& settings);

}  // namespace mirval
