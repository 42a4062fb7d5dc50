#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/number.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "support/service_env.h"
#include "support/test_app.h"
#include "test_service/test_service.h"
#include "test_service/update_routes.h"
#include "update/update_files.h"
#include "update/update_state.h"
#include "webview/web_view_state.h"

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

// A Debian package made by dpkg-deb in `dir` with these control fields (and nothing to
// install); its bytes.
inline std::string make_deb(const std::string& dir, const std::string& package,
                            const std::string& version, const std::string& arch) {
  const std::string root = dir + "/deb-" + package + "-" + version + "-" + arch;
  (void)create_dirs(root + "/DEBIAN");
  write_test_file(root + "/DEBIAN/control", "Package: " + package + "\nVersion: " + version +
                                                "\nArchitecture: " + arch +
                                                "\nMaintainer: Test <test@mirval.example>"
                                                "\nDescription: a package of the test's own\n");
  const std::string out = root + ".deb";
  const std::string command =
      "dpkg-deb --root-owner-group -Zgzip -b '" + root + "' '" + out + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("dpkg-deb could not build");
  return read_file(out).value_or("");
}

// dpkg's architecture of this machine.
inline std::string machine_arch() {
  FILE* out = ::popen("dpkg --print-architecture", "r");
  std::string arch;
  char buffer[64];
  while (out && ::fgets(buffer, sizeof buffer, out)) arch += buffer;
  if (out) ::pclose(out);
  while (!arch.empty() && arch.back() == '\n') arch.pop_back();
  return arch;
}

// A virtual clock that also notes the deadline of every wait, so a test learns exactly when a
// loop means to wake next, and knows that it has gone back to sleep.
class ScheduleClock final : public Clock {
 public:
  Duration now() const override { return Duration(m_now_ms.load()); }
  std::int64_t unix_seconds() const override { return 1'780'000'000 + m_now_ms.load() / 1000; }

  void advance(Duration by) {
    m_now_ms.fetch_add(by.count());
    notify_waiters();
  }

  // The deadlines (in whole seconds of this clock) asked for so far, once there are `n`; waits
  // for them in real time, up to a bound.
  std::vector<std::int64_t> deadlines(std::size_t n) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_deadlines.size() >= n; });
    return m_deadlines;
  }

 protected:
  void block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
             Duration deadline) override {
    {
      std::lock_guard guard(m_mutex);
      const auto at = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
      // A wait that is only re-checked after an advance asks for the same deadline again.
      if (m_deadlines.empty() || m_deadlines.back() != at) m_deadlines.push_back(at);
    }
    m_changed.notify_all();
    cv.wait(lock);
  }

 private:
  std::atomic<std::int64_t> m_now_ms{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::int64_t> m_deadlines;
};

// An application whose service addresses point at a test service on loopback (trusted through
// MIRVAL_EXTRA_CA), with the update and desktop-integration state registered, an existing local
// folder and a runtime that runs tasks. No background loop runs unless a test starts one, and
// no window is open.
class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    service = mirval::testing::start_service_for(t);
    auto registered = register_service_addresses(app());
    if (!registered) throw std::runtime_error(registered.error().message);
    (void)create_dirs(t.local_dir());
    app().manage(std::make_shared<UpdateState>());
    app().manage(std::make_shared<webview::WebViewState>(1.0));
    app().manage(std::make_shared<native::NativeState>());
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
