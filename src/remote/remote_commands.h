#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::remote {

// The service-connection commands, as the command router calls them.

// UI thread.
Result<json> approval_click(App& app, std::string decision);
Result<json> approval_context(App& app);
Result<json> clear_session(App& app);
Result<json> limit_upgrade(App& app);
// `window` is the label of the calling window.
Result<json> restore_token(App& app, std::string window);
Result<json> set_auth_token(App& app, std::string token);

// Any thread: opens the saved token in the background and holds it once it opened, when no session
// began meanwhile (a sign-in, a sign-out); a page that asked for it too early gets it by a
// reload. A saved session that a keyring left locked is told to the user once.
void restore_saved_token(App& app);

// Blocks; run on the pool.
Result<json> limit_context(App& app);
Result<json> limit_disconnect(App& app, std::string kind, json id);
Result<json> limit_retry(App& app);
Result<json> social_login(App& app, std::string provider);

}  // namespace mirval::remote
