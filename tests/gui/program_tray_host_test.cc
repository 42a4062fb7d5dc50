// The main window against the tray host's presence: closing it hides it into the tray only while
// the desktop really shows the tray icon, and otherwise leaves it minimised in the taskbar. The
// real program under Xvfb with a real window manager (which iconifies windows and says so), a
// real XEmbed system tray, and a StatusNotifier watcher of the test's own on a private bus.

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "gui/bus_stand_in.h"
#include "gui/desktop_peer.h"
#include "gui/program_driver.h"
#include "gui/tray_host_stand_in.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
constexpr auto HIDDEN = ProgramDriver::WindowState::Hidden;
constexpr auto MINIMIZED = ProgramDriver::WindowState::Minimized;
constexpr auto SHOWN = ProgramDriver::WindowState::Shown;

// The page's own way to the app menu's Close (Ctrl+W).
void close_from_the_app_menu(ProgramDriver& d) {
  EXPECT_NE(d.call_js("main",
                      "await window.__DESKTOP_IPC__.invoke('app_action', {action: 'file.close'});"
                      " return 1;"),
            "")
      << "no answer";
}

// Brought back as a second launch does, so the next step starts from a shown window.
void bring_back(ProgramDriver& d) {
  ASSERT_EQ(d.launch_again({}), 0);
  ASSERT_TRUE(d.wait_for_window_state("main", SHOWN));
}

// The bus goes before the process ends, which must not end the process early.
void stop_bus(std::unique_ptr<PrivateBus>& bus) {
  if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_object_unref(shared);
  }
  bus.reset();
}

// No session bus, no system tray (stock GNOME without a tray extension): the title bar's close
// and the app menu's Close both minimise the window, which stays in the taskbar.
TEST(GuiProgramTrayHost, WithoutATrayClosingMinimizes) {
  DesktopPeer wm(window_manager(), WINDOW_MANAGER_SELECTION);
  ASSERT_TRUE(wm.running());
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_TRUE(d.wait_for_window_state("main", SHOWN));
    d.close_window("main");
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));
    bring_back(d);
    close_from_the_app_menu(d);
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));
  });
}

// An autostart's "--minimized" whose last run closed into a tray, on a desktop with none now:
// the window starts minimised, where the taskbar shows it, not hidden.
TEST(GuiProgramTrayHost, MinimizedStartWithoutATrayStartsMinimized) {
  DesktopPeer wm(window_manager(), WINDOW_MANAGER_SELECTION);
  ASSERT_TRUE(wm.running());
  ProgramService service;
  service.before_start = [](const std::string& home) {
    ASSERT_TRUE(create_dirs(home + "/config/com.mirval.desktop"));
    ASSERT_TRUE(write_file(home + "/config/com.mirval.desktop/.window-state.json",
                           R"({"main":{"x":10,"y":10,"width":1100,"height":780,)"
                           R"("maximized":false,"visible":false,"decorations":true,)"
                           R"("fullscreen":false}})"));
  };
  run_program({"--minimized"}, service, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));
  });
}

// A real XEmbed tray embeds the icon: closing hides the window into it. When the tray quits, the
// hidden window comes back minimised.
TEST(GuiProgramTrayHost, SystemTrayTakesTheWindowAndGivesItBackWhenItQuits) {
  DesktopPeer wm(window_manager(), WINDOW_MANAGER_SELECTION);
  ASSERT_TRUE(wm.running());
  DesktopPeer tray(system_tray(), SYSTEM_TRAY_SELECTION);
  ASSERT_TRUE(tray.running());
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_TRUE(d.wait_for_window_state("main", SHOWN));
    // The tray embeds the icon a moment after the program starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    d.close_window("main");
    ASSERT_TRUE(d.wait_for_window_state("main", HIDDEN));
    tray.stop();
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));
  });
}

// A watcher with no host shows the item nowhere: closing minimises. A host that registers takes
// the window into the tray; when the last host leaves, or the watcher itself, the window comes
// back minimised.
TEST(GuiProgramTrayHost, FollowsTheStatusNotifierHostComingAndGoing) {
  DesktopPeer wm(window_manager(), WINDOW_MANAGER_SELECTION);
  ASSERT_TRUE(wm.running());
  char pattern[] = "/tmp/mirval-tray-host-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  auto bus = std::make_unique<PrivateBus>(dir);
  ASSERT_FALSE(bus->address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  auto watcher = std::make_unique<WatcherStandIn>(bus->address(), false);
  ASSERT_TRUE(watcher->running());

  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_FALSE(watcher->wait_for_item().empty());
    ASSERT_TRUE(d.wait_for_window_state("main", SHOWN));
    d.close_window("main");
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));

    watcher->set_host(true);
    EXPECT_TRUE(d.wait_for_window_state("main", HIDDEN));
    watcher->set_host(false);
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));

    watcher->set_host(true);
    EXPECT_TRUE(d.wait_for_window_state("main", HIDDEN));
    watcher->leave();
    EXPECT_TRUE(d.wait_for_window_state("main", MINIMIZED));
    watcher.reset();
    stop_bus(bus);
  });
}

}  // namespace
}  // namespace mirval::testing
