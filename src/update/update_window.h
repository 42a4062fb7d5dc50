#pragma once

namespace mirval {
class App;
}

namespace mirval::update {

// Starts delayed_update_window_task detached on the runtime. Any thread.
void spawn_update_window_task(App& app);

// Waits while the page reports that it is busy, testing at once and then every 15 s, then has
// open_update_window run on the UI thread. Ends early when the clock shuts down. Blocks; run on
// the pool.
void delayed_update_window_task(App& app);

// Builds the window "update" on "update.html" unless one exists; a build failure is dropped.
// UI thread.
void open_update_window(App& app);

// Closes the window "update" when it exists; a failure is ignored. UI thread.
void close_update_window(App& app);

}  // namespace mirval::update
