#pragma once

#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::update {

// The update window's commands, as the command router calls them. UI thread.

// {current, has_installer, lang, latest, mandatory, store, store_url} for the pending update.
Result<json> update_context(App& app);
// Snoozes the background checks for a day and closes the window; null.
Result<json> update_dismiss(App& app);
// Starts the install that fits the pending update (the store, the service's package, or the
// browser); null at once, the work goes on in the background and the window closes once the
// update is handed on.
Result<json> update_install(App& app);

// The update_context reply for `pending` (an empty object when none): members missing or of
// another type give the empty text and false.
json update_context_for(const std::optional<json>& pending, std::string_view current,
                        std::string_view lang);

// Asks the store to install its updates (`version`, as it announced it), logs the outcome and
// tells the person. Blocks; run on the pool.
void store_install_task(App& app, const std::string& owner_label, const std::string& version);

}  // namespace mirval::update
