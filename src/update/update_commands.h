#pragma once

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::update {

// The update window's commands, as the command router calls them. UI thread.
Result<json> update_context(App& app);
Result<json> update_dismiss(App& app);
Result<json> update_install(App& app);

}  // namespace mirval::update
