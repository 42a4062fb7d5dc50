#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/windows.h"

namespace mirval {
class App;
}

namespace mirval::webview {

// The URL of a page of the local origin ("index.html" → its address there).
std::string local_page_url(std::string_view page);

// Builds the main window or an extra "win-<n>" window on `first_page` (a local page path or an
// absolute web URL). UI thread. Fails only when the window cannot be built.
Result<void> create_app_window(App& app, std::string_view label, std::string_view first_page,
                               platform::Visibility visibility);

// The window and tray icon as PNG bytes.
std::string_view app_icon();

}  // namespace mirval::webview
