#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::remote {

inline constexpr std::string_view POLL_PATH = "/assistant/ext-poll";

// The poll's path and query: the device id as one query value (percent-encoded), then
// "&kinds=files".
std::string poll_target(std::string_view device_id);

// The one background task through which this PC is present at the service. While a token is
// held, each pass refreshes the profile (every 60 s) and the account language (every 30 s),
// waits 4 s or for a wake, sends the heartbeat (at once after a wake, else every 30 s), and,
// while a folder is authorized, long-polls for a remote task and runs it to its end. Signed
// out, a pass is a 5 s sleep. Every wait goes through the application's clock.
class DeviceLoop {
 public:
  using TaskRunner = std::function<void(App& app, json task)>;

  // `run_task` runs a remote task and returns when it has ended.
  explicit DeviceLoop(App& app, TaskRunner run_task);
  explicit DeviceLoop(App& app);

  // Runs passes until the clock shuts down. Blocks; run on the pool.
  void run();
  // One pass; false when the clock was shut down during its wait. Blocks; run on the pool.
  bool run_pass();

 private:
  using Marker = std::optional<Clock::Duration>;

  // True when at least `every_s` whole seconds passed since `marker`, or it was never set: the
  // first signed-in pass does every step, however recently the monotonic clock began.
  bool due(const Marker& marker, std::int64_t every_s) const;
  void heartbeat();
  void poll();

  App& m_app;
  TaskRunner m_run_task;
  Marker m_heartbeat;
  Marker m_profile;
  Marker m_language;
};

// The task body started once by setup; returns only when the clock shuts down.
void device_loop(App& app);

}  // namespace mirval::remote
