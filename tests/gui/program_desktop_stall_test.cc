// The program while a desktop service on its session bus stalls: a notification server or a
// StatusNotifier watcher of the test's own that never answers, or answers only after 20 s. The
// program keeps working: its start page loads, the page's commands answer, a second launch is
// handed over and a termination signal ends it.

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gui/bus_stand_in.h"
#include "gui/notice_stand_in.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"
#include "test_service/test_service.h"
// Last: Xlib's macros would clash with the names above.
#include "gui/tray_host_stand_in.h"

namespace mirval::testing {
namespace {

using namespace std::chrono_literals;
using test_service::Reply;
using test_service::TestService;

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";

constexpr auto BRIDGE_LIMIT = 200ms;

enum class Service { NotificationServer, TrayWatcher };

struct StallCase {
  const char* name;
  Service service;
  std::chrono::milliseconds answer_after;
};

// call_js, given up on after `limit` (the UI thread may be the one that is stuck).
std::optional<std::string> call_js_within(ProgramDriver& d, const std::string& body,
                                          std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto result = done->get_future();
  std::thread([&d, body, done] { done->set_value(d.call_js("main", body)); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class GuiDesktopStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(GuiDesktopStall, TheProgramKeepsWorkingAndEnds) {
  const auto& c = GetParam();
  ::setenv("LANGUAGE", "en", 1);
  char pattern[] = "/tmp/mirval-stall-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  // The bus and its peers live until the process ends.
  auto* bus = new PrivateBus(dir);
  ASSERT_FALSE(bus->address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  NoticeStandIn* server = nullptr;
  WatcherStandIn* watcher = nullptr;
  if (c.service == Service::NotificationServer) {
    server = new NoticeStandIn(bus->address());
    ASSERT_TRUE(server->running());
    server->peer().delay_replies(c.answer_after);
  } else {
    watcher = new WatcherStandIn(bus->address());
    ASSERT_TRUE(watcher->running());
    watcher->peer().delay_replies(c.answer_after);
  }
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  TestService* service = started.release_value().release();
  service->on(
      "GET", "/home",
      Reply{200, "<!doctype html><title>Home</title><p>Web app</p>", "text/html; charset=utf-8"});
  const std::string origin = service->origin();

  BusPeer& peer = server ? server->peer() : watcher->peer();
  run_program({}, ProgramService{origin, service->ca_file()}, [&](ProgramDriver& d) {
    // Set-up does not wait for the service: the main window shows (its loop runs) before the
    // service has answered, and the start page loads. The web process's start is left out of
    // the comparison, which a busy machine can make longer than the service's 20 s.
    ASSERT_TRUE(d.wait_for_shown("main", true));
    EXPECT_EQ(peer.answered(), 0) << "the program's loop ran only after the service answered";
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));

    if (server) {
      // A web-app page shows a notification; the server takes the request and says nothing.
      ASSERT_TRUE(go_to_page(d, "main", origin + "/home"));
      EXPECT_EQ(d.call_js("main",
                          "window.__DESKTOP_IPC__.invoke('mir_notify', {id: null, title: "
                          "'MIRVAL', body: 'Your report is ready', url: null, uid: null});"
                          " return true;"),
                "true");
      ASSERT_TRUE(wait_until([&] { return !server->calls().empty(); }))
          << "the server was never asked";
    } else {
      ASSERT_TRUE(wait_until([&] { return !watcher->registered().empty(); }))
          << "the item never asked the watcher";
    }

    // The page's command answers at once while the service is still silent: the best of five
    // calls, so that a busy machine's scheduling is not taken for a wait.
    const auto asked = std::chrono::steady_clock::now();
    const auto answer = call_js_within(d, FASTEST_BRIDGE_CALL_JS, 5s);
    ASSERT_TRUE(answer) << "the page's calls had no answer after 5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
    auto took = parse_json(*answer);
    ASSERT_TRUE(took && took->is_number()) << *answer;
    EXPECT_LT(took->get<double>(), static_cast<double>(BRIDGE_LIMIT.count())) << "ms";
    // A machine so busy that the page came up only after the slow service answered shows
    // nothing about the stall here; the loop running before the answer above still does.
    if (peer.answered() > 0)
      std::cerr << "note: the page's calls came after the service answered\n";

    EXPECT_EQ(d.launch_again({"--goto", origin + "/home?again=1"}), 0);
    EXPECT_TRUE(d.wait_for_load_start("main", origin + "/home?again=1"));

    end_program_by_signal(SIGTERM, 2s);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Services, GuiDesktopStall,
    ::testing::Values(
        StallCase{"SilentNotificationServer", Service::NotificationServer, BusPeer::NEVER_ANSWER},
        StallCase{"NotificationServerAnsweringAfter20s", Service::NotificationServer, 20s},
        StallCase{"SilentTrayWatcher", Service::TrayWatcher, BusPeer::NEVER_ANSWER},
        StallCase{"TrayWatcherAnsweringAfter20s", Service::TrayWatcher, 20s}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::testing
