#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "test_service/test_service.h"

namespace mirval::test_service {

// One account of the service, played through scripted routes of a TestService: the presence
// heartbeat, the task poll, the profile, the account's device list and its disconnect routes
// answer from the state below, so a test can play a device limit through to its end. Requests
// without the account's token as bearer get 401. Tests may still script any of these routes
// themselves afterwards; a later script replaces the account's. Any thread.
class DeviceAccount {
 public:
  // Scripts the routes on `service`, which must outlive the account's last request.
  DeviceAccount(TestService& service, std::string token);
  DeviceAccount(const DeviceAccount&) = delete;
  DeviceAccount& operator=(const DeviceAccount&) = delete;

  // How many entries the plan allows, and whether the account is on the free plan.
  void set_limit(int limit, bool free);
  // Entries counted against the limit, as the service lists them: a device {device_id, name,
  // browser, last_seen}, an app {kind, id, ids, ...}, a TV {id, name, last_seen}, the Alexa
  // link {last_used}.
  void add_device(json device);
  void add_app(json app);
  void add_tv(json tv);
  void set_alexa(json link);
  // GET "/auth/me" answers with `profile`.
  void set_profile(json profile);
  // Every heartbeat and poll answers {"revoked": true} while set.
  void set_revoked(bool revoked);
  // The next poll of a device that is let in hands out `task`.
  void queue_task(json task);

  // {devices, apps, tvs, alexa (when linked), limit, used}: what GET "/api/devices" answers.
  json device_list() const;

 private:
  Reply presence(const RecordedRequest& request);
  Reply poll(const RecordedRequest& request);
  // The refusal of `device_id` (revoked, or over the limit), or none when it is let in.
  // `presence` is the heartbeat's body, or null for a poll: a heartbeat of a device not listed
  // yet adds it while there is room.
  std::optional<json> verdict(const std::string& device_id, const json& presence);
  bool authorized(const RecordedRequest& request) const;
  int used() const;
  // Scripts the DELETE route of one id; the route answers 404 once nothing has that id.
  void script_delete(std::string path);

  TestService& m_service;
  const std::string m_token;
  mutable std::mutex m_mutex;
  int m_limit = 3;
  bool m_free = false;
  bool m_revoked = false;
  json m_devices = json::array();
  json m_apps = json::array();
  json m_tvs = json::array();
  std::optional<json> m_alexa;
  json m_profile = json::object();
  std::deque<json> m_tasks;
};

}  // namespace mirval::test_service
