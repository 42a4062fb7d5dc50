#pragma once

#include <string>

#include "platform/web_view_events.h"

namespace mirval {
class App;
}

namespace mirval::webview {

// A window's web process ended: the end is logged with its reason, and the window loads its page
// again (the main window its last address, the approval window its page, which asks for its
// step again), at most three times in a minute; after that the offline page says the page
// stopped and offers to try again. UI thread.
void on_web_process_ended(App& app, const std::string& label, platform::WebProcessEnd why);

// A window's page stopped answering (or answers again): once it has not answered for 10 s, the
// owner is asked whether to wait or reload it; reloading ends its web process first. UI thread.
void on_page_responsive(App& app, const std::string& label, bool responsive);

// The window's page again: a page that does not answer has its web process ended first, which
// loads it again. UI thread.
void reload_page(App& app, const std::string& label);

// Registers the two handlers above with the platform. Once, at start-up.
void install_page_recovery(App& app);

}  // namespace mirval::webview
