#pragma once

#include "common/json.h"
#include "common/result.h"

namespace mirval {

class App;

// UI thread. Records whether the page is busy; the delayed update window waits while it is.
Result<json> set_busy(App& app, bool busy);

}  // namespace mirval
