#include "native/native_commands.h"

#include "native/app_actions.h"

// FIXME: the desktop-integration commands but app_action are not built yet; each answers with an
// error until it is.

namespace mirval::native {

Result<json> app_action(App& app, std::string window, std::string action) {
  dispatch_app_action(app, window, action);
  return json(nullptr);
}

Result<json> conversation_menu(App&, std::string, std::string, std::optional<bool>,
                               std::optional<bool>, double, double) {
  return Error("conversation_menu is not available yet");
}
Result<json> file_open(App&, std::string) { return Error("file_open is not available yet"); }
Result<json> file_save_as(App&, std::string, std::string) {
  return Error("file_save_as is not available yet");
}
Result<json> mir_attention(App&) { return Error("mir_attention is not available yet"); }
Result<json> mir_badge(App&, std::int64_t) { return Error("mir_badge is not available yet"); }
Result<json> mir_notify(App&, std::optional<std::string>, std::string, std::string,
                        std::optional<std::string>, std::optional<std::string>) {
  return Error("mir_notify is not available yet");
}
Result<json> native_notify(App&, std::string, std::string) {
  return Error("native_notify is not available yet");
}
Result<json> notif_open_settings(App&) { return Error("notif_open_settings is not available yet"); }
Result<json> notif_state(App&) { return Error("notif_state is not available yet"); }

}  // namespace mirval::native
