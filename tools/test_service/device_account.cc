/*
 * Plays the service's side of one account for tests. The constructor scripts the presence
 * heartbeat, the task poll, the profile, the device list and the /alexa/links unlink on a
 * TestService. Each added or heartbeat-registered device, app or TV gets its own DELETE route. All
 * account state sits behind m_mutex. verdict decides whether a presence or poll is refused, and
 * poll hands out queued tasks. Every scripted route first requires the account's bearer token.
 */
#include "test_service/device_account.h"

#include <algorithm>
#include <utility>

#include "common/percent_encoding.h"

namespace mirval::test_service {
namespace {

Reply reply(int status, std::string body = {}) {
  Reply made;
  made.status = status;
  made.body = std::move(body);
  // An empty body drops the content type, so 204 and 404 replies carry neither a body nor a type.
  if (made.body.empty()) made.content_type.clear();
  return made;
}

Reply json_reply(const json& body) { return reply(200, dump_json(body)); }

Reply unauthorized() { return reply(401, R"({"error":"unauthorized"})"); }

// The value of `key` in the query of `target`, percent-decoded.
std::optional<std::string> query_value(std::string_view target, std::string_view key) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // min stops the last pair, which has no trailing '&', from removing past the end of the query.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    auto equals = pair.find('=');
    // A pair with no '=' yields npos, so the whole pair is compared. For example, "a=1&device_id"
    // matches device_id and returns an empty string.
    if (pair.substr(0, equals) != key) continue;
    if (equals == std::string_view::npos) return std::string();
    return percent_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

std::string text_member(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  // A missing key, a non-string value or a non-object all read as empty text.
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Removes the entries for which `matches` holds; true when there was one.
template <typename Matches>
bool remove_where(json& list, Matches matches) {
  const std::size_t before = list.size();
  json kept = json::array();
  for (auto& entry : list) {
    // Entries are moved out while iterating; the list is then replaced, so the moved-from entries
    // are discarded.
    if (!matches(entry)) kept.push_back(std::move(entry));
  }
  list = std::move(kept);
  return list.size() != before;
}

bool app_has_id(const json& app, const std::string& id) {
  if (text_member(app, "id") == id) return true;
  auto ids = app.find("ids");
  if (ids == app.end() || !ids->is_array()) return false;
  return std::any_of(ids->begin(), ids->end(),
                     [&](const json& each) { return each.is_string() && each == id; });
}

}  // namespace

DeviceAccount::DeviceAccount(TestService& service, std::string token)
    : m_service(service), m_token(std::move(token)) {
  m_service.on("POST", "/assistant/ext-presence",
               [this](const RecordedRequest& r) { return presence(r); });
  m_service.on("GET", "/assistant/ext-poll", [this](const RecordedRequest& r) { return poll(r); });
  m_service.on("GET", "/auth/me", [this](const RecordedRequest& r) {
    if (!authorized(r)) return unauthorized();
    std::lock_guard lock(m_mutex);
    return json_reply(m_profile);
  });
  m_service.on("GET", "/api/devices", [this](const RecordedRequest& r) {
    if (!authorized(r)) return unauthorized();
    return json_reply(device_list());
  });
  m_service.on("DELETE", "/alexa/links", [this](const RecordedRequest& r) {
    if (!authorized(r)) return unauthorized();
    std::lock_guard lock(m_mutex);
    // std::exchange clears the link and reports whether one existed: the first DELETE gets 204 and
    // later ones get 404.
    const bool linked = std::exchange(m_alexa, std::nullopt).has_value();
    return reply(linked ? 204 : 404);
  });
}

void DeviceAccount::set_limit(int limit, bool free) {
  std::lock_guard lock(m_mutex);
  m_limit = limit;
  m_free = free;
}

void DeviceAccount::add_device(json device) {
  std::string id = text_member(device, "device_id");
  {
    std::lock_guard lock(m_mutex);
    m_devices.push_back(std::move(device));
  }
  // The delete route is scripted only after the account's lock is released.
  script_delete("/api/devices/" + id);
}

void DeviceAccount::add_app(json app) {
  std::vector<std::string> ids;
  if (auto list = app.find("ids"); list != app.end() && list->is_array()) {
    for (const auto& id : *list) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  }
  // An app is reachable by its "id" and by every string in "ids", and each of them gets its own
  // delete route.
  if (std::string id = text_member(app, "id"); !id.empty()) ids.push_back(id);
  {
    std::lock_guard lock(m_mutex);
    m_apps.push_back(std::move(app));
  }
  for (const auto& id : ids) script_delete("/api/devices/apps/" + id);
}

void DeviceAccount::add_tv(json tv) {
  std::string id = text_member(tv, "id");
  {
    std::lock_guard lock(m_mutex);
    m_tvs.push_back(std::move(tv));
  }
  script_delete("/tv/devices/" + id);
}

void DeviceAccount::set_alexa(json link) {
  std::lock_guard lock(m_mutex);
  m_alexa = std::move(link);
}

void DeviceAccount::set_profile(json profile) {
  std::lock_guard lock(m_mutex);
  m_profile = std::move(profile);
}

void DeviceAccount::set_revoked(bool revoked) {
  std::lock_guard lock(m_mutex);
  m_revoked = revoked;
}

void DeviceAccount::queue_task(json task) {
  std::lock_guard lock(m_mutex);
  m_tasks.push_back(std::move(task));
}

json DeviceAccount::device_list() const {
  std::lock_guard lock(m_mutex);
  json list = {{"apps", m_apps},
               {"devices", m_devices},
               {"limit", m_limit},
               {"tvs", m_tvs},
               {"used", used()}};
  if (m_alexa) list["alexa"] = *m_alexa;
  return list;
}

int DeviceAccount::used() const {
  // A link counts as one used slot. For example, 2 devices, 1 app, no TV and a link make 4.
  return static_cast<int>(m_devices.size() + m_apps.size() + m_tvs.size()) + (m_alexa ? 1 : 0);
}

bool DeviceAccount::authorized(const RecordedRequest& request) const {
  // The header must match exactly, so a missing header, another scheme or another token is
  // unauthorized.
  return request.header("Authorization") == "Bearer " + m_token;
}

std::optional<json> DeviceAccount::verdict(const std::string& device_id, const json& presence) {
  std::lock_guard lock(m_mutex);
  // The checks run in order. A revoked account refuses everything. A device already listed passes
  // even at or over the limit. Only then is the limit checked: with limit 2 and 2 used, a third
  // device is refused with used 2.
  if (m_revoked) return json{{"revoked", true}};
  for (const auto& device : m_devices) {
    if (text_member(device, "device_id") == device_id) return std::nullopt;
  }
  if (used() >= m_limit)
    return json{{"device_limit", true}, {"free", m_free}, {"limit", m_limit}, {"used", used()}};
  // Only a heartbeat brings a new device in; a poll of an unknown device is simply let be.
  if (presence.is_object()) {
    m_devices.push_back({{"browser", text_member(presence, "browser")},
                         {"device_id", device_id},
                         {"name", text_member(presence, "name")}});
    // The service's lock is never held while a route runs, so scripting here cannot deadlock.
    script_delete("/api/devices/" + device_id);
  }
  return std::nullopt;
}

Reply DeviceAccount::presence(const RecordedRequest& request) {
  if (!authorized(request)) return unauthorized();
  auto body = parse_json(request.body);
  // This check runs before the verdict, so a malformed heartbeat never registers a device.
  if (!body || !body->is_object()) return reply(400, R"({"error":"bad body"})");
  if (auto refused = verdict(text_member(*body, "device_id"), *body)) return json_reply(*refused);
  return json_reply({{"ok", true}});
}

Reply DeviceAccount::poll(const RecordedRequest& request) {
  if (!authorized(request)) return unauthorized();
  const std::string device_id = query_value(request.target, "device_id").value_or("");
  // Polls pass null presence, so an unknown device under the limit can receive a task without
  // being listed.
  if (auto refused = verdict(device_id, nullptr)) return json_reply(*refused);
  std::lock_guard lock(m_mutex);
  // Tasks go out in queue order, each only once; an empty queue answers {"task": null}.
  if (m_tasks.empty()) return json_reply({{"task", nullptr}});
  json task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return json_reply({{"task", std::move(task)}});
}

void DeviceAccount::script_delete(std::string path) {
  m_service.on("DELETE", path, [this, path](const RecordedRequest& request) {
    if (!authorized(request)) return unauthorized();
    std::lock_guard lock(m_mutex);
    // The id is the last segment of the scripted path, not of the request's target.
    const std::string id = path.substr(path.rfind('/') + 1);
    bool removed = false;
    if (path.starts_with("/api/devices/apps/")) {
      removed = remove_where(m_apps, [&](const json& app) { return app_has_id(app, id); });
    } else if (path.starts_with("/api/devices/")) {
      removed =
          remove_where(m_devices, [&](const json& d) { return text_member(d, "device_id") == id; });
    } else if (path.starts_with("/tv/devices/")) {
      removed = remove_where(m_tvs, [&](const json& tv) { return text_member(tv, "id") == id; });
    }
    // A second DELETE of the same entry finds nothing and gets 404.
    return reply(removed ? 204 : 404);
  });
}

}  // namespace mirval::test_service
