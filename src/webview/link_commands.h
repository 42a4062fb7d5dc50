#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::webview {

// The two commands that open addresses outside the program, as the command router calls them.
// UI thread.
Result<json> open_external_url(App& app, std::string url);
Result<json> open_site_url(App& app, std::string url);

}  // namespace mirval::webview
