/*
 * Links service replies to the limit window: the reply kept in the application context is the
 * state, and window work is posted from any thread to the UI event loop.
 */
#include "remote/device_limit.h"

#include <optional>
#include <utility>

#include "core/app.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/presence.h"
#include "webview/app_windows.h"

namespace mirval::remote {

bool handle_device_limit(App& app, const json& reply) {
  if (!reply_says(reply, "device_limit")) return false;
  app.context().last_limit_reply.set(reply);
  app.platform().event_loop->post([&app] { open_limit_window(app); });
  return true;
}

void close_limit_window_async(App& app) {
  // Taking the reply under the lock means that, of several concurrent callers, only the one that
  // found a reply posts a close.
  auto kept = app.context().last_limit_reply.with_lock(
      [](std::optional<json>& slot) { return std::exchange(slot, std::nullopt); });
  if (!kept) return;
  app.platform().event_loop->post([&app] { close_limit_window(app); });
}

void open_limit_window(App& app) {
  platform::assert_ui_thread();
  webview::open_window_once(app, webview::WindowRole::Limit, "limit");
}

void close_limit_window(App& app) {
  platform::assert_ui_thread();
  webview::close_window_if_open(app, "limit");
}

}  // namespace mirval::remote
