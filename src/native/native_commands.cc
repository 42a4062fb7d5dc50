/*
 * Adapts the page's desktop-integration commands to the native helpers. Each entry takes the
 * router's arguments, calls one helper and turns its outcome into the command's reply: null on
 * success, or the helper's error. Flags the page leaves out default to false. The
 * notification-state query falls back to an Unknown setting when the platform has no toast
 * service.
 */
#include "native/native_commands.h"

#include "common/url.h"
#include "core/app.h"
#include "core/ui_language.h"
#include "native/app_actions.h"
#include "native/conversation_menu.h"
#include "native/service_files.h"
#include "native/toasts.h"
#include "platform/platform.h"
#include "webview/navigation_policy.h"

namespace mirval::native {

Result<json> app_action(App& app, std::string window, std::string action) {
  dispatch_app_action(app, window, action);
  return json(nullptr);
}

Result<json> conversation_menu(App& app, std::string window, std::string id,
                               std::optional<bool> pinned, std::optional<bool> shared, double x,
                               double y) {
  // A flag the page leaves out counts as false, so the menu then offers Pin and Share.
  return show_conversation_menu(app, window, id, pinned.value_or(false), shared.value_or(false), x,
                                y);
}

Result<json> file_open(App& app, std::string url) {
  // The download and the opening happen on this thread, which is why the command must run on the
  // pool. A failure becomes the reply; success gives null.
  TRY(open_file_link(app, url));
  return json(nullptr);
}

Result<json> file_save_as(App& app, std::string window, std::string url) {
  const Url parsed = TRY(parse_url(url));
  // Only links that parse and pass the service-file check reach the dialog; anything else fails
  // with "not a file link".
  if (!is_service_file_url(app, parsed)) return Error("not a file link");
  // The dialog is queued; the page hears of the outcome only through the toast.
  webview::save_link_as(app, window, parsed.href());
  return json(nullptr);
}

Result<json> mir_attention(App& app) {
  request_main_window_attention(app);
  return json(nullptr);
}

Result<json> mir_badge(App& app, std::int64_t n) {
  set_unread_count(app, n);
  return json(nullptr);
}

Result<json> mir_notify(App& app, std::optional<std::string> id, std::string title,
                        std::string body, std::optional<std::string> url,
                        std::optional<std::string> uid) {
  return show_remote_notification(app, id, title, body, url, uid);
}

Result<json> native_notify(App& app, std::string title, std::string body) {
  TRY(show_toast(app, title, body, std::nullopt));
  return json(nullptr);
}

Result<json> notif_open_settings(App& app) {
  // The outcome of open_settings is dropped, so the reply is null whether or not the settings
  // opened, and also when there is no toast service.
  if (auto* toasts = app.platform().toasts.get()) (void)toasts->open_settings();
  return json(nullptr);
}

Result<json> notif_state(App& app) {
  auto* toasts = app.platform().toasts.get();
  const auto setting = toasts ? toasts->setting() : platform::ToastSetting::Unknown;
  // With no toast service the reply is built for the Unknown setting rather than failing.
  return notif_state_for(setting, ui_language(app));
}

}  // namespace mirval::native
