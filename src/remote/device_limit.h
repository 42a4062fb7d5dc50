#pragma once

#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::remote {

// The account is over its device limit when a presence or poll reply says "device_limit": true.
// Such a reply is kept whole in the application context for the limit page, and the limit
// window follows the kept reply: asked for whenever one is stored, closed when it is taken.

// When `reply` says "device_limit", keeps a copy of it (replacing any earlier one), posts
// open_limit_window to the UI thread and returns true; otherwise changes nothing and returns
// false. Any thread.
bool handle_device_limit(App& app, const json& reply);

// Takes the kept reply; when there was one, posts close_limit_window to the UI thread. Any
// thread.
void close_limit_window_async(App& app);

// Builds the window "limit" on "limit.html" unless it exists (an open one is neither focused nor
// reloaded); a failed build is ignored. UI thread.
void open_limit_window(App& app);

// Closes the window "limit" when it exists; a failure is ignored. UI thread.
void close_limit_window(App& app);

}  // namespace mirval::remote
