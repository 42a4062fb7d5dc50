#pragma once

#include <string>

namespace mirval {
class App;
}

namespace mirval::remote {

// "account_lang" in the local folder: the two letters of the account language, nothing else.
std::string account_lang_path(App& app);

// Asks the service for the account's language (GET "/api/ui/lang", member "lang"). A known code
// that differs from the current preference becomes the preference, is written to
// "account_lang" and has the tray menu and jump list rebuilt on the UI thread; anything else
// changes nothing. Of several syncs applying the same code at once, only the one that changed
// it writes and rebuilds. Blocks; run on the pool.
void sync_ui_language(App& app);

// Starts one sync as a detached task of the runtime. Any thread.
void ui_language_sync_task(App& app);

}  // namespace mirval::remote
