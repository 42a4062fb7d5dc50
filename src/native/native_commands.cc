#include "native/native_commands.h"

#include "lib/app.h"
#include "lib/ui_language.h"
#include "native/app_actions.h"
#include "native/conversation_menu.h"
#include "native/toasts.h"
#include "platform/platform.h"

// FIXME: file_open and file_save_as are not built yet; each answers with an error until it is.

namespace mirval::native {

Result<json> app_action(App& app, std::string window, std::string action) {
  dispatch_app_action(app, window, action);
  return json(nullptr);
}

Result<json> conversation_menu(App& app, std::string window, std::string id,
                               std::optional<bool> pinned, std::optional<bool> shared, double x,
                               double y) {
  return show_conversation_menu(app, window, id, pinned.value_or(false), shared.value_or(false), x,
                                y);
}

Result<json> file_open(App&, std::string) { return Error("file_open is not available yet"); }
Result<json> file_save_as(App&, std::string, std::string) {
  return Error("file_save_as is not available yet");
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
  if (auto* toasts = app.platform().toasts.get()) (void)toasts->open_settings();
  return json(nullptr);
}

Result<json> notif_state(App& app) {
  auto* toasts = app.platform().toasts.get();
  const auto setting = toasts ? toasts->setting() : platform::ToastSetting::Unknown;
  return notif_state_for(setting, ui_language(app));
}

}  // namespace mirval::native
