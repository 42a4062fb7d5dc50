/*
 * Runs the device's presence loop: run repeats run_pass, and each pass decides what is due from
 * markers holding the clock time each step last ran. Heartbeat and poll replies are checked in the
 * same order, revocation first, then the device limit. Only a poll reply past both can start a
 * task, and it runs on this thread, so no new poll starts until the task ends.
 */
#include "remote/device_loop.h"

#include <utility>

#include "common/percent_encoding.h"
#include "core/app.h"
#include "files/files_state.h"
#include "remote/api_client.h"
#include "remote/device_limit.h"
#include "remote/presence.h"
#include "remote/profile.h"
#include "remote/remote_state.h"
#include "remote/remote_task.h"
#include "remote/ui_language_sync.h"

namespace mirval::remote {
namespace {

using std::chrono::seconds;

constexpr Clock::Duration SIGNED_OUT_SLEEP = seconds(5);
constexpr Clock::Duration PASS_WAIT = seconds(4);
// Whole elapsed seconds after which each step is due again.
constexpr std::int64_t PROFILE_EVERY_S = 60;
constexpr std::int64_t LANGUAGE_EVERY_S = 30;
constexpr std::int64_t HEARTBEAT_EVERY_S = 30;

}  // namespace

// An id holding '&' reaches the service as %26, so it stays one value.
std::string poll_target(std::string_view device_id) {
  // The id comes from a file; encoded as one value, it cannot add a member to the query.
  return std::string(POLL_PATH) +
         "?device_id=" + utf8_percent_encode(device_id, PercentEncodeSet::Component) +
         "&kinds=files";
}

DeviceLoop::DeviceLoop(App& app, TaskRunner run_task)
    : m_app(app), m_run_task(std::move(run_task)) {}

// The default runner is run_remote_task; the two-argument form lets another runner be given.
DeviceLoop::DeviceLoop(App& app) : DeviceLoop(app, run_remote_task) {}

bool DeviceLoop::due(const Marker& marker, std::int64_t every_s) const {
  if (!marker) return true;
  // Whole seconds, truncated: with the marker at 100.9 s and now at 130.5 s, 29.6 s counts as 29,
  // not due for 30; at 130.9 s it is.
  return std::chrono::duration_cast<seconds>(m_app.clock().now() - *marker).count() >= every_s;
}

void DeviceLoop::run() {
  while (run_pass()) {
  }
}

bool DeviceLoop::run_pass() {
  Clock& clock = m_app.clock();
  if (!current_token(m_app)) return clock.sleep_for(SIGNED_OUT_SLEEP);

  if (due(m_profile, PROFILE_EVERY_S)) {
    refresh_profile(m_app);
    // Stamped after the step, so a slow refresh moves the next one later by its own length.
    m_profile = clock.now();
  }
  if (due(m_language, LANGUAGE_EVERY_S)) {
    sync_ui_language(m_app);
    m_language = clock.now();
  }

  // A Woken result triggers the heartbeat at once, whatever its marker says.
  const WaitResult waited = clock.wait_for(m_app.state<RemoteState>()->wake, PASS_WAIT);
  if (waited == WaitResult::ShutDown) return false;
  if (waited == WaitResult::Woken || due(m_heartbeat, HEARTBEAT_EVERY_S)) {
    heartbeat();
    m_heartbeat = clock.now();
  }

  if (files::has_authorized_folders(m_app)) poll();
  return !clock.is_shut_down();
}

void DeviceLoop::heartbeat() {
  auto reply = post_presence(m_app);
  if (!reply) return;
  if (reply_says(*reply, "revoked")) {
    notify_device_revoked(m_app);
    return;
  }
  // Only a heartbeat reply without the flag takes the kept reply and closes the window.
  if (!handle_device_limit(m_app, *reply)) close_limit_window_async(m_app);
}

void DeviceLoop::poll() {
  auto reply = api_get_json(m_app, poll_target(m_app.state<RemoteState>()->device_id));
  if (!reply) return;
  if (reply_says(*reply, "revoked")) {
    notify_device_revoked(m_app);
    return;
  }
  // A poll reply can open the limit window but never closes it.
  if (handle_device_limit(m_app, *reply)) return;
  if (!reply->is_object()) return;
  auto task = reply->find("task");
  // A missing or null "task" means there is nothing to run this pass.
  if (task == reply->end() || task->is_null()) return;
  m_run_task(m_app, *task);
}

void device_loop(App& app) { DeviceLoop(app).run(); }

}  // namespace mirval::remote
