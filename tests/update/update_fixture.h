#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/json.h"
#include "common/number.h"
#include "lib/app.h"
#include "lib/service_addresses.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "support/test_app.h"
#include "test_service/test_service.h"
#include "test_service/update_routes.h"
#include "update/update_files.h"
#include "update/update_state.h"

namespace mirval::update::testing {

using mirval::testing::write_test_file;
using test_service::Drop;
using test_service::RecordedRequest;
using test_service::Release;
using test_service::Reply;
using test_service::TestService;

// Runs the UI queue until `done` holds: work that pool tasks post arrives while it pumps. Gives
// up after a bounded number of rounds.
template <typename Done>
bool pump_until(mirval::testing::TestApp& t, Done done) {
  for (int i = 0; i < 2000000; ++i) {
    if (done()) return true;
    if (t.pump() == 0) std::this_thread::yield();
  }
  return done();
}

inline std::string read_or_empty(const std::string& path) { return read_file(path).value_or(""); }

// The file's permission bits; none when it is missing.
inline std::optional<mode_t> file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

// An application whose service addresses point at a test service on loopback (trusted through
// MIRVAL_EXTRA_CA), with the update and desktop-integration state registered, an existing local
// folder and a runtime that runs tasks. No background loop runs unless a test starts one, and
// no window is open.
class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    auto started = TestService::start();
    if (!started) throw std::runtime_error(started.error().message);
    service = started.release_value();
    auto& env = t.platform().headless_environment();
    env.set("MIRVAL_WEB_ORIGIN", service->origin());
    env.set("MIRVAL_SERVICE_DOMAIN", "mirval.localhost");
    env.set("MIRVAL_EXTRA_CA", service->ca_file());
    auto registered = register_service_addresses(app());
    if (!registered) throw std::runtime_error(registered.error().message);
    (void)create_dirs(t.local_dir());
    app().manage(std::make_shared<UpdateState>());
    app().manage(std::make_shared<native::NativeState>(1.0));
    t.runtime().open_gate();
  }

  ~UpdateTest() override {
    t.clock().shut_down();
    service->stop();
  }

  App& app() { return t.app(); }
  platform::headless::HeadlessPlatform& platform() { return t.platform(); }
  platform::headless::Recorder& recorder() { return t.platform().recorder; }
  std::optional<json> pending() { return app().state<UpdateState>()->pending.get(); }
  void set_pending(json update) { app().state<UpdateState>()->pending.set(std::move(update)); }

  std::int64_t now_s() { return t.clock().unix_seconds(); }
  // "<unix seconds> <message>", as the update log writes a line.
  std::string log_line(const std::string& message) {
    return format_integer(now_s()) + " " + message + "\n";
  }
  std::string update_log() { return read_or_empty(t.local_file("update.log")); }

  // A window built straight on the backend.
  void open_window(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = "https://app.mirval.localhost/chat/en/";
    ASSERT_TRUE(platform().windows->build(spec));
  }
  bool window_open(const std::string& label) { return platform().windows->exists(label); }
  std::vector<std::string> calls(std::string_view prefix) {
    return recorder().calls_starting(prefix);
  }

  // The release the service offers; build 153 is the one this program is.
  void offer(Release release) { test_service::serve_release(*service, service->origin(), release); }
  std::vector<RecordedRequest> version_requests() {
    return service->requests_to("/api/app/version");
  }

  std::unique_ptr<TestService> service;
  mirval::testing::TestApp t;
};

}  // namespace mirval::update::testing
