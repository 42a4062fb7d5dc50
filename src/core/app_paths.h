#pragma once

#include <optional>
#include <string>

namespace mirval {

class App;

// The local folder of the program ("." when the user's local data folder cannot be resolved);
// every file of the program lives there except the two in the roaming folder. Not created here.
std::string app_data_dir(App& app);

// The roaming folder of the program, when the user's roaming folder can be resolved.
std::optional<std::string> roaming_dir(App& app);

// The cache folder of the program (the web views' cache), when the user's cache folder can be
// resolved.
std::optional<std::string> cache_dir(App& app);

// "settings.json" in the roaming folder.
std::optional<std::string> settings_path(App& app);

}  // namespace mirval
