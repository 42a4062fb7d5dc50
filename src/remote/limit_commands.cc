/*
 * Carries out the device-limit page's commands: building its context, disconnecting other devices,
 * retrying presence and opening the billing page. limit_context takes the kept limit reply and
 * fetches the devices and profile replies, and build_limit_context merges them into one object
 * with this PC's own entries dropped. limit_disconnect turns a kind and id into DELETE paths,
 * where each id must pass is_valid_device_id and is encoded as one segment, and sends them with
 * the current token. limit_retry posts presence again and closes the limit window only when
 * handle_device_limit does not take the reply and the reply does not say "revoked".
 */
#include "remote/limit_commands.h"

#include <memory>

#include "common/failure.h"
#include "common/percent_encoding.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/api_client.h"
#include "remote/device_limit.h"
#include "remote/presence.h"
#include "remote/profile.h"
#include "remote/remote_commands.h"
#include "remote/remote_state.h"

namespace mirval::remote {
namespace {

// The byte bound checked by is_valid_device_id.
constexpr std::size_t MAX_ID_BYTES = 128;

// The member `key` of `value` when `value` is an object holding it.
const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The fallback is used when there is no reply, when the reply is not an object or when it lacks
// `key`; a member that holds null is returned as null.
json member_or(const std::optional<json>& value, std::string_view key, json fallback) {
  if (!value) return fallback;
  const json* found = member(*value, key);
  return found ? *found : fallback;
}

// The kept reply's member first, whatever its value, then the devices reply's, then 0.
json count_member(const json& kept, const std::optional<json>& devices, std::string_view key) {
  // For example, kept {} and devices {"used": 3} give 3 for "used", and when neither holds the key
  // the result is 0.
  if (const json* found = member(kept, key)) return *found;
  return member_or(devices, key, 0);
}

json without_this_pc(json devices, std::string_view device_id) {
  // A devices value that is not an array is passed on unchanged.
  if (!devices.is_array()) return devices;
  json kept = json::array();
  for (auto& device : devices) {
    const json* id = member(device, "device_id");
    // Only an entry whose device_id is a string equal to this PC's id is dropped; entries with a
    // numeric or missing id are kept.
    if (id && id->is_string() && id->get_ref<const std::string&>() == device_id) continue;
    kept.push_back(std::move(device));
  }
  return kept;
}

// The checks are ASCII ranges, so any byte above 127, and so every multibyte UTF-8 character, is
// refused.
bool is_id_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

void add_path(std::vector<std::string>& paths, std::string_view prefix, const json& id) {
  auto text = id_text(id);
  // An id that is neither a string nor a number, or that fails the byte rules, adds no path, so a
  // bad element of an app id array is skipped while the others are kept.
  if (!text || !is_valid_device_id(*text)) return;
  // The id comes from the service: encoded as one segment, it can never add one.
  paths.push_back(std::string(prefix) + utf8_percent_encode(*text, PercentEncodeSet::Component));
}

// A 404 counts as done, so a DELETE of something the service no longer has still reports success.
bool is_done(int status) { return (status >= 200 && status <= 299) || status == 404; }

}  // namespace

json build_limit_context(const json& kept, const std::optional<json>& devices,
                         const std::optional<json>& profile, std::string_view device_id,
                         std::string_view lang, std::string_view region) {
  json context = json::object();
  context["alexa"] = member_or(devices, "alexa", nullptr);
  context["apps"] = member_or(devices, "apps", json::array());
  context["devices"] = without_this_pc(member_or(devices, "devices", json::array()), device_id);
  // "auto" stays unless the profile's formats.prefs.date is a string.
  json date = "auto";
  if (profile) {
    const json* formats = member(*profile, "formats");
    const json* prefs = formats ? member(*formats, "prefs") : nullptr;
    const json* found = prefs ? member(*prefs, "date") : nullptr;
    if (found && found->is_string()) date = *found;
  }
  context["fmt_date"] = std::move(date);
  const json* free = member(kept, "free");
  // "free" comes from the kept reply only, false when it is absent.
  context["free"] = free ? *free : json(false);
  context["lang"] = lang;
  context["limit"] = count_member(kept, devices, "limit");
  // Tells the page whether the devices request got a reply; without one, the lists above are empty
  // defaults.
  context["ok"] = devices.has_value();
  context["region"] = region;
  context["tvs"] = member_or(devices, "tvs", json::array());
  context["used"] = count_member(kept, devices, "used");
  return context;
}

std::optional<std::string> id_text(const json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return dump_json(id);
  return std::nullopt;
}

bool is_valid_device_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_ID_BYTES) return false;
  bool only_dots = true;
  for (unsigned char c : id) {
    if (!is_id_byte(c)) return false;
    if (c != '.') only_dots = false;
  }
  // For example, "..": every byte is a dot, so only_dots stays true and the id is refused, while
  // "a.." is accepted.
  return !only_dots;
}

std::vector<std::string> disconnect_paths(std::string_view kind, const json& id) {
  std::vector<std::string> paths;
  // An unknown kind gives no paths; "alexa" ignores the id.
  if (kind == "device") {
    add_path(paths, "/api/devices/", id);
  } else if (kind == "tv") {
    add_path(paths, "/tv/devices/", id);
  } else if (kind == "app") {
    // An array of app ids gives one path for each valid element, in array order.
    if (id.is_array()) {
      for (const auto& element : id) add_path(paths, "/api/devices/apps/", element);
    } else {
      add_path(paths, "/api/devices/apps/", id);
    }
  } else if (kind == "alexa") {
    paths.emplace_back("/alexa/links");
  }
  return paths;
}

Result<json> limit_context(App& app) {
  // With no kept reply the counts come from the devices reply; a failed fetch below gives none and
  // the context is still built, so this never returns an error.
  json kept = app.context().last_limit_reply.get().value_or(json::object());
  std::optional<json> devices = api_get_json(app, DEVICES_PATH);
  std::optional<json> profile = api_get_json(app, PROFILE_PATH);
  return build_limit_context(kept, devices, profile, app.state<RemoteState>()->device_id,
                             ui_language(app), user_region(app));
}

Result<json> limit_disconnect(App& app, std::string kind, json id) {
  const std::vector<std::string> paths = disconnect_paths(kind, id);
  // Nothing to send reports false, not an error.
  if (paths.empty()) return json(false);
  auto state = app.state<RemoteState>();
  std::shared_ptr<HttpClient> client = state->http_client;
  const std::string& origin = service_config(app).web_origin;
  bool all_done = true;
  // Sent on the shared client itself rather than through the API helpers: a 401 here neither
  // signs out nor shows a notice.
  for (const auto& path : paths) {
    // The token is read again before each DELETE; a missing token or client marks the result false
    // and skips that path only.
    std::optional<std::string> token = current_token(app);
    if (!token || !client) {
      all_done = false;
      continue;
    }
    // The request is filled in by position (method, url, headers, body), so kind stays Api and no
    // sink is set.
    auto response = client->send(
        {HttpMethod::Delete, origin + path, {{"Authorization", "Bearer " + *token}}, std::nullopt});
    // A failed send or a status outside 2xx and 404 makes the result false, but the remaining
    // paths are still sent.
    if (!response || !is_done(response->status)) all_done = false;
  }
  return json(all_done);
}

Result<json> limit_retry(App& app) {
  auto reply = post_presence(app);
  if (!reply) return json(false);
  // A reply that handle_device_limit takes, or one saying "revoked", leaves the window open and
  // reports false.
  if (handle_device_limit(app, *reply)) return json(false);
  if (reply_says(*reply, "revoked")) return json(false);
  // The window is closed asynchronously, so true is returned before it has closed.
  close_limit_window_async(app);
  return json(true);
}

Result<json> limit_upgrade(App& app) {
  platform::assert_ui_thread();
  const std::string url =
      service_config(app).web_origin + "/panel/" + ui_language(app) + "/billing";
  // A failure to open the page is logged and dropped; the command returns null either way.
  ignore_failure(app.platform().opener->open_url(url), "the billing page was not opened");
  return json(nullptr);
}

}  // namespace mirval::remote
