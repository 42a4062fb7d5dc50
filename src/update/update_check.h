#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace mirval {
class App;
namespace config {
struct SemanticVersion;
}
}  // namespace mirval

namespace mirval::update {

// What a check found. `Pending`: an update waits for the person (found now, or its window is
// open already). `Failed`: the service or the store gave no usable answer, so nothing is known.
enum class CheckResult { Pending, NoUpdate, Failed };

enum class CheckKind { Background, Manual };

// The version endpoint for `version`: "<web origin>/api/app/version?platform=P&build=N" with the
// platform of this build ("linux-x64") and the build number of the About box.
std::string version_request_url(std::string_view web_origin,
                                const config::SemanticVersion& version);

// A reply offers an update when "update_available" is the JSON value true and "url" or
// "store_url" is a non-empty string.
bool reply_offers_update(const json& reply);

// Asks the service. A reply that offers an update becomes `pending` and starts the delayed
// update window. Nothing is logged. Blocks; run on the pool.
CheckResult check_server_update(App& app);

// A packaged install asks both roads: the store (the outcome logged to the update log) and the
// service. The service's update becomes `pending` when the store has none or an older version
// (its package is then installed from the file, as a standalone run's); else the store's
// ({"count", "latest_version", "mandatory", "store": true}). Either starts the delayed update
// window. Failed only when neither answered. Blocks; run on the pool.
CheckResult check_store_update(App& app, CheckKind kind);

// One pass of the background loop: nothing while a snooze stands (false), else the store (a
// packaged install) or the service is asked. Blocks; run on the pool.
bool update_check_pass(App& app, bool packaged);

// The check the person asked for from the window `label`: lifts the snooze, checks the store
// (a packaged install, asked now) or the service, and says so when nothing was found or the
// check could not be done. Blocks; run on the pool.
void manual_update_check(App& app, const std::string& label);

// "main" while that window exists, else the empty text: the window that owns any store UI.
// Any thread.
std::string main_window_handle(App& app);

// Gives the app menu's "Check for updates" its step. Once, at start-up, after the
// desktop-integration state is registered.
void install_update_hooks(App& app);

}  // namespace mirval::update
