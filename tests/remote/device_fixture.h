#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "files/files_state.h"
#include "remote/device_loop.h"
#include "remote_fixture.h"

namespace mirval::remote::testing {

// A scripted reply: `status`, `body`, and its type (none for an empty body).
inline Reply reply(int status, std::string body, std::string type = "application/json") {
  Reply made;
  made.status = status;
  made.body = std::move(body);
  made.content_type = made.body.empty() ? std::string() : std::move(type);
  return made;
}

// A request as the service saw it, with the virtual second it arrived at.
struct Visit {
  std::int64_t at_s;
  std::string method;
  std::string target;
  bool operator==(const Visit&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Visit& v) {
  return out << v.at_s << "s " << v.method << " " << v.target;
}

// The service side of the device loop: every route it uses is scripted to record the virtual
// time of each request, and the loop's passes are run one at a time on a thread of their own,
// so a test knows exactly when a pass waits and when it has ended.
class DeviceTest : public RemoteTest {
 protected:
  explicit DeviceTest(test_service::KeepAlive keep_alive = {}) : RemoteTest(keep_alive) {}
  // A pass still running (a failed test) ends with the clock, before its future is destroyed.
  ~DeviceTest() override { t.clock().shut_down(); }

  // Scripts `method` on `path` to answer `reply` and to log the time of each request.
  void timed(const std::string& method, const std::string& path, Reply answer) {
    service->on(method, path, [this, method, answer](const test_service::RecordedRequest& r) {
      std::lock_guard lock(m_visits_mutex);
      m_visits.push_back({seconds_now(), method, r.target});
      return answer;
    });
  }

  // The four routes of the loop, answering as a service with nothing to say would.
  void script_quiet_service() {
    timed("GET", "/auth/me", reply(200, R"({"ai_name":"Ana"})"));
    timed("GET", "/api/ui/lang", reply(200, R"({"lang":"en"})"));
    timed("POST", "/assistant/ext-presence", reply(200, "{}"));
    timed("GET", "/assistant/ext-poll", reply(200, R"({"task":null})"));
  }

  std::vector<Visit> visits() {
    std::lock_guard lock(m_visits_mutex);
    return m_visits;
  }
  void clear_visits() {
    std::lock_guard lock(m_visits_mutex);
    m_visits.clear();
  }

  std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(t.clock().now()).count();
  }

  // Adds a new folder to the authorized list, as authorizing it would (without the wake).
  std::string authorize_folder(const std::string& name) {
    const std::string path = folders.file(name);
    (void)create_dirs(path);
    auto canonical = canonical_path(path);
    app().state<files::FilesState>()->folders.with_lock(
        [&](std::vector<std::string>& list) { list.push_back(*canonical); });
    return *canonical;
  }

  // Starts one pass of `loop` on a thread of its own.
  void start_pass() {
    m_pass = std::async(std::launch::async, [this] { return loop.run_pass(); });
  }
  // Waits (in real time) until the running pass waits on the clock.
  void until_waiting() { ASSERT_TRUE(t.clock().wait_for_waiters(1)) << "the pass never waited"; }
  bool pass_ended() {
    return m_pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // The running pass's result once it ended.
  bool end_pass() { return m_pass.get(); }

  // One whole pass whose wait times out: the wait is reached, then `by` of virtual time passes.
  bool timed_out_pass(std::chrono::milliseconds by = std::chrono::seconds(4)) {
    start_pass();
    until_waiting();
    t.clock().advance(by);
    return end_pass();
  }

  std::vector<json> tasks_run;
  // What a remote task does while it runs; by default nothing.
  std::function<void()> during_task = [] {};
  DeviceLoop loop{app(), [this](App&, json task) {
                    tasks_run.push_back(std::move(task));
                    during_task();
                  }};
  mirval::testing::TempDir folders;

 private:
  std::mutex m_visits_mutex;
  std::vector<Visit> m_visits;
  std::future<bool> m_pass;
};

}  // namespace mirval::remote::testing
