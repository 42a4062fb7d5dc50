#pragma once

#include <optional>
#include <string>

namespace mirval {
class App;
}

namespace mirval::native {

// The path of "icon.png" in the local folder, written from the application icon when missing;
// none only when the user's local data folder cannot be resolved.
std::optional<std::string> toast_icon_path(App& app);

}  // namespace mirval::native
