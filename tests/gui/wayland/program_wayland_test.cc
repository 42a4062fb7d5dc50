// The real program in a Wayland session: GTK on weston's headless backend, with a session bus of
// the test's own that has a notification server and, where a case says so, a desktop portal.

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gui/bus_stand_in.h"
#include "gui/notice_stand_in.h"
#include "gui/portal_stand_in.h"
#include "gui/program_driver.h"
#include "gui/tray_host_stand_in.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
const std::string CONFLICT_TEXT =
    "Another app already uses this shortcut. Pick another one from the tray icon.";

// The desktop of one case: its bus, its notification server, and its portal if it has one.
struct Desktop {
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<NoticeStandIn> notices;
  std::unique_ptr<PortalStandIn> portal;

  explicit Desktop(std::optional<PortalStandIn::Answer> answer) {
    char pattern[] = "/tmp/mirval-wayland-bus-XXXXXX";
    bus = std::make_unique<PrivateBus>(::mkdtemp(pattern));
    EXPECT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    notices = std::make_unique<NoticeStandIn>(bus->address());
    EXPECT_TRUE(notices->running());
    if (answer) {
      portal = std::make_unique<PortalStandIn>(bus->address(), *answer);
      EXPECT_TRUE(portal->running());
    }
  }

  // The bus goes before the process ends, which must not end the process early.
  void stop() {
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
    portal.reset();
    notices.reset();
    bus.reset();
  }
};

struct StartCase {
  const char* name;
  std::optional<PortalStandIn::Answer> portal;
  int conflict_notices;
};

class WaylandStart : public ::testing::TestWithParam<StartCase> {};

// The program starts on the start page whatever the desktop offers for global shortcuts; only a
// shortcut the portal bound to no trigger brings the one conflict notice.
TEST_P(WaylandStart, ReachesTheStartPageAndNoticesOnlyARealConflict) {
  const StartCase c = GetParam();
  auto desktop = std::make_shared<Desktop>(c.portal);
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_EQ(d.call_js("main", "return location.href;"), dump_json(json(START_PAGE)));
    // Setup, the shortcut with it, ended before the event loop loaded the page.
    int conflicts = 0;
    for (const auto& n : desktop->notices->notices()) {
      EXPECT_EQ(n.summary, "MIRVAL");
      conflicts += n.body == CONFLICT_TEXT;
    }
    EXPECT_EQ(conflicts, c.conflict_notices);
    EXPECT_EQ(desktop->notices->notices().size(), static_cast<std::size_t>(c.conflict_notices));
    if (desktop->portal) {
      const auto bound = desktop->portal->bindings();
      ASSERT_EQ(bound.size(), 1u);
      EXPECT_EQ(bound[0].preferred_trigger, "CTRL+SHIFT+space");
    }
    desktop->stop();
  });
}

INSTANTIATE_TEST_SUITE_P(
    WaylandProgram, WaylandStart,
    ::testing::Values(StartCase{"NoPortal", std::nullopt, 0},
                      StartCase{"PortalBinds", PortalStandIn::Answer::Bind, 0},
                      StartCase{"PortalDeclined", PortalStandIn::Answer::Decline, 0},
                      StartCase{"PortalBindsNoTrigger", PortalStandIn::Answer::NoTrigger, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The portal's Activated brings the hidden main window forward and tells the page to start voice
// input, once per press.
TEST(WaylandProgram, PortalShortcutBringsTheMainWindowForwardAndStartsVoice) {
  auto desktop = std::make_shared<Desktop>(PortalStandIn::Answer::Bind);
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_EQ(d.call_js("main",
                        "window.__voices = 0;"
                        "window.addEventListener('mirdesktop', e => {"
                        "  if (e.detail && e.detail.type === 'voice') window.__voices++; });"
                        "return true;"),
              "true");
    d.close_window("main");
    ASSERT_TRUE(d.wait_for_shown("main", false));

    desktop->portal->press(true);
    desktop->portal->press(false);
    EXPECT_TRUE(d.wait_for_shown("main", true));
    std::string voices;
    for (int i = 0; i < 500 && voices != "1"; ++i) {
      voices = d.call_js("main", "return window.__voices;");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(voices, "1");
    desktop->stop();
  });
}

// A Wayland session has no XEmbed tray: the tray is the StatusNotifierItem that the desktop's
// watcher shows.
TEST(WaylandProgram, TrayIsTheItemTheWatcherShows) {
  auto desktop = std::make_shared<Desktop>(std::nullopt);
  auto watcher = std::make_shared<WatcherStandIn>(desktop->bus->address());
  ASSERT_TRUE(watcher->running());
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    std::string item;
    for (int i = 0; i < 2000 && item.empty(); ++i) {
      auto names = watcher->registered();
      if (!names.empty()) item = names.back();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(item.empty());
    GVariant* title = watcher->peer().get_property(item, "/StatusNotifierItem",
                                                   "org.kde.StatusNotifierItem", "Title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(g_variant_get_string(title, nullptr), "MIRVAL");
    g_variant_unref(title);
    watcher.reset();
    desktop->stop();
  });
}

}  // namespace
}  // namespace mirval::testing
