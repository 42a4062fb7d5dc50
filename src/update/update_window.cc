/*
 * Opens the update window once the page stops reporting itself busy. A detached task polls the
 * busy flag, sleeping 15 s between tests, then posts the open to the UI thread, the only thread
 * where opening and closing may run.
 */
#include "update/update_window.h"

#include <chrono>

#include "common/clock.h"
#include "common/runtime.h"
#include "core/app.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/app_windows.h"

namespace mirval::update {
namespace {

constexpr std::chrono::seconds BUSY_RECHECK{15};

}  // namespace

void spawn_update_window_task(App& app) {
  app.runtime().spawn([&app] { delayed_update_window_task(app); });
}

void delayed_update_window_task(App& app) {
  while (app.context().busy_flag.load()) {
    // A false sleep_for ends the task, and no window opens.
    if (!app.clock().sleep_for(BUSY_RECHECK)) return;
  }
  app.platform().event_loop->post([&app] { open_update_window(app); });
}

void open_update_window(App& app) {
  platform::assert_ui_thread();
  webview::open_window_once(app, webview::WindowRole::Update, "update");
}

void close_update_window(App& app) {
  platform::assert_ui_thread();
  webview::close_window_if_open(app, "update");
}

}  // namespace mirval::update
