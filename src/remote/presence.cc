/*
 * Builds this PC's presence report, posts it to the service and reads flags from the service's
 * replies. presence_body gathers the device id, a display name, the authorized file roots and the
 * program version into one object, and post_presence sends it through the API helper.
 * notify_device_revoked shows the device-revoked notice in the text for the UI locale, recording
 * repeated failures on the remote state when that state exists.
 */
#include "remote/presence.h"

#include "common/failure.h"
#include "common/text.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/ui_language.h"
#include "files/files_state.h"
#include "platform/platform.h"
#include "remote/api_client.h"
#include "remote/remote_state.h"

namespace mirval::remote {

bool reply_says(const json& reply, std::string_view member) {
  if (!reply.is_object()) return false;
  auto it = reply.find(member);
  // Only a JSON boolean true counts; 1 or "true" read as false.
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

std::string presence_name(platform::Environment& env) {
  constexpr std::string_view FALLBACK = "Windows PC";
  // The COMPUTERNAME variable is taken first; when it holds invalid UTF-8, the fallback is used
  // without asking the platform for the computer name.
  if (auto set = env.get("COMPUTERNAME")) return is_valid_utf8(*set) ? *set : std::string(FALLBACK);
  std::string host = env.computer_name();
  if (host.empty() || !is_valid_utf8(host)) return std::string(FALLBACK);
  return host;
}

json presence_body(App& app) {
  json body = json::object();
  body["browser"] = "MIRVAL Windows";
  body["caps"] = json::array({"files"});
  body["device_id"] = app.state<RemoteState>()->device_id;
  body["name"] = presence_name(*app.platform().environment);
  body["root"] = files::roots_to_json(files::authorized_roots(app));
  body["ua"] = "MirvalDesktop/" + app.config().identity.version;
  return body;
}

std::optional<json> post_presence(App& app) {
  return api_post_json(app, PRESENCE_PATH, presence_body(app));
}

std::string_view revoked_notice_for_locale(std::string_view locale) {
  return texts_for_language(NOTICE_TEXTS_LANGUAGES, ui_language_for_locale(locale)).device_revoked;
}

void notify_device_revoked(App& app) {
  // try_state may give no state; the failure record passed is then null.
  auto state = app.try_state<RemoteState>();
  ignore_repeated_failure(
      state ? &state->revoked_notice_failures : nullptr,
      app.platform().notices->show("MIRVAL", revoked_notice_for_locale(ui_locale(app))),
      "the device revoked notice was not shown");
}

}  // namespace mirval::remote
