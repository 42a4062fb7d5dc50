#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::native {

// The desktop-integration commands, as the command router calls them. `window` is the label of
// the calling window.

// Blocks; run on the pool.
Result<json> app_action(App& app, std::string window, std::string action);
Result<json> conversation_menu(App& app, std::string window, std::string id,
                               std::optional<bool> pinned, std::optional<bool> shared, double x,
                               double y);
Result<json> file_open(App& app, std::string url);

// UI thread.
Result<json> file_save_as(App& app, std::string window, std::string url);
Result<json> mir_attention(App& app);
Result<json> mir_badge(App& app, std::int64_t n);
Result<json> mir_notify(App& app, std::optional<std::string> id, std::string title,
                        std::string body, std::optional<std::string> url,
                        std::optional<std::string> uid);
Result<json> native_notify(App& app, std::string title, std::string body);
Result<json> notif_open_settings(App& app);
Result<json> notif_state(App& app);

}  // namespace mirval::native
