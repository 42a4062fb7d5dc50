// The real program in a Wayland session: GTK on weston's headless backend, with a session bus of
// the test's own that has a notification server and, where a case says so, a desktop portal.

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/bus_stand_in.h"
#include "gui/notice_stand_in.h"
#include "gui/portal_stand_in.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"
#include "test_service/test_service.h"
// Last: Xlib's macros would clash with the names above.
#include "gui/tray_host_stand_in.h"

// The startup ids the program gives its windows, recorded on their way into GTK. Debian 12's
// weston offers no xdg-activation, so GTK can take a token no further here; on GNOME and KDE it
// hands it to the compositor with the window it raises.
namespace {
std::mutex g_startup_ids_mutex;
std::vector<std::pair<std::string, std::string>> g_startup_ids;  // (window title, id)
}  // namespace

extern "C" void gtk_window_set_startup_id(GtkWindow* window, const gchar* startup_id) {
  using Real = void (*)(GtkWindow*, const gchar*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gtk_window_set_startup_id"));
  {
    const char* title = gtk_window_get_title(window);
    std::lock_guard lock(g_startup_ids_mutex);
    g_startup_ids.emplace_back(title ? title : "", startup_id ? startup_id : "");
  }
  real(window, startup_id);
}

namespace mirval::testing {
namespace {

std::vector<std::pair<std::string, std::string>> startup_ids() {
  std::lock_guard lock(g_startup_ids_mutex);
  return g_startup_ids;
}

// Waits up to `tries` x 10 ms until a window titled "MIRVAL" was given `token`.
bool wait_for_startup_id(const std::string& token, int tries = 1000) {
  const std::pair<std::string, std::string> want{"MIRVAL", token};
  for (int i = 0; i < tries; ++i) {
    const auto ids = startup_ids();
    if (std::find(ids.begin(), ids.end(), want) != ids.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
const std::string CONFLICT_TEXT =
    "Another app already uses this shortcut. Pick another one from the tray icon.";
const std::string REFUSED_TEXT =
    "The desktop did not set up this shortcut, so the old one stays. Pick one again from the "
    "tray icon to retry.";
const std::string UNAVAILABLE_TEXT =
    "This desktop does not offer global shortcuts to apps, so the keyboard shortcut does not "
    "work here.";

// The desktop of one case: its bus, its notification server, and its portal if it has one.
struct Desktop {
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<NoticeStandIn> notices;
  std::unique_ptr<PortalStandIn> portal;

  explicit Desktop(std::optional<PortalStandIn::Answer> answer,
                   std::chrono::milliseconds portal_delay = std::chrono::milliseconds(0)) {
    char pattern[] = "/tmp/mirval-wayland-bus-XXXXXX";
    bus = std::make_unique<PrivateBus>(::mkdtemp(pattern));
    EXPECT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    notices = std::make_unique<NoticeStandIn>(bus->address());
    EXPECT_TRUE(notices->running());
    if (answer) {
      portal = std::make_unique<PortalStandIn>(bus->address(), *answer, portal_delay);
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
  const std::string* notice;  // nullptr: none
};

class WaylandStart : public ::testing::TestWithParam<StartCase> {};

// The program starts on the start page whatever the desktop offers for global shortcuts; only a
// shortcut the portal bound to no trigger is told as a conflict, a declined one as declined, and
// a desktop without the portal (GNOME's) as one that offers no global shortcuts.
TEST_P(WaylandStart, ReachesTheStartPageAndTellsWhatBecameOfTheShortcut) {
  const StartCase c = GetParam();
  auto desktop = std::make_shared<Desktop>(c.portal);
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_EQ(d.call_js("main", "return location.href;"), dump_json(json(START_PAGE)));
    // Setup, the shortcut with it, ended before the event loop loaded the page.
    std::vector<std::string> bodies;
    for (const auto& n : desktop->notices->notices()) {
      EXPECT_EQ(n.summary, "MIRVAL");
      bodies.push_back(n.body);
    }
    EXPECT_EQ(bodies, c.notice ? std::vector<std::string>{*c.notice} : std::vector<std::string>{});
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
    ::testing::Values(StartCase{"NoPortal", std::nullopt, &UNAVAILABLE_TEXT},
                      StartCase{"PortalBinds", PortalStandIn::Answer::Bind, nullptr},
                      StartCase{"PortalDeclined", PortalStandIn::Answer::Decline, &REFUSED_TEXT},
                      StartCase{"PortalBindsNoTrigger", PortalStandIn::Answer::NoTrigger,
                                &CONFLICT_TEXT}),
    [](const auto& info) { return std::string(info.param.name); });

// The portal's Activated brings the main window forward from the tray and tells the page to start
// voice input, once per press.
TEST(WaylandProgram, PortalShortcutBringsTheMainWindowForwardAndStartsVoice) {
  auto desktop = std::make_shared<Desktop>(PortalStandIn::Answer::Bind);
  auto watcher = std::make_shared<WatcherStandIn>(desktop->bus->address());
  ASSERT_TRUE(watcher->running());
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_FALSE(watcher->wait_for_item().empty());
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
    watcher.reset();
    desktop->stop();
  });
}

// Shown now and for a moment after: a window the program hid would have gone by then.
bool stays_shown(ProgramDriver& d) {
  EXPECT_EQ(d.call_js("main", "return 1;"), "1");
  for (int i = 0; i < 10; ++i) {
    if (!d.wait_for_window_state("main", ProgramDriver::WindowState::Shown)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A Wayland session has no XEmbed tray, and stock GNOME no watcher: closing the main window
// leaves it with the compositor (minimised) until a host shows the tray icon; then it goes into
// the tray, and when the watcher leaves it comes back.
TEST(WaylandProgram, WithoutATrayHostClosingKeepsTheWindowReachable) {
  auto desktop = std::make_shared<Desktop>(std::nullopt);
  std::shared_ptr<WatcherStandIn> watcher;
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.close_window("main");
    EXPECT_TRUE(stays_shown(d));

    watcher = std::make_shared<WatcherStandIn>(desktop->bus->address());
    ASSERT_TRUE(watcher->running());
    EXPECT_TRUE(d.wait_for_window_state("main", ProgramDriver::WindowState::Hidden));
    watcher->leave();
    EXPECT_TRUE(d.wait_for_shown("main", true));
    watcher.reset();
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

struct StallCase {
  const char* name;
  std::chrono::milliseconds delay;
};

class WaylandPortalStall : public ::testing::TestWithParam<StallCase> {};

// A portal that never answers, or answers only after 20 s, costs the program its shortcut and
// nothing else: a later start during start-up is handed over, the start page loads as usual,
// the page's calls are answered at once, and the desktop's request to end is followed at once,
// with the window state saved.
TEST_P(WaylandPortalStall, CostsNothingButTheShortcut) {
  using std::chrono::steady_clock;
  auto desktop = std::make_shared<Desktop>(PortalStandIn::Answer::Bind, GetParam().delay);
  auto signalled = std::make_shared<std::atomic<steady_clock::rep>>(0);
  auto home = std::make_shared<std::string>();
  ProgramService service;
  service.on_end = [desktop, signalled, home](int code) {
    const auto since = steady_clock::now().time_since_epoch().count() - signalled->load();
    EXPECT_NE(signalled->load(), 0) << "the program ended before it was asked to";
    EXPECT_LT(steady_clock::duration(since), std::chrono::seconds(2));
    EXPECT_EQ(code, 0);
    auto saved = read_file(*home + "/config/com.mirval.desktop/.window-state.json");
    ASSERT_TRUE(saved) << "no window state saved";
    auto state = parse_json(*saved);
    EXPECT_TRUE(state && state->contains("main")) << *saved;
    desktop->stop();
  };
  run_program({}, service, [&](ProgramDriver& d) {
    *home = d.home();
    // A later start while this one is still starting: once the instance socket is in place.
    const std::string socket = d.home() + "/run/com.mirval.desktop.sock";
    for (int i = 0; i < 1000 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto early = std::async(std::launch::async, [&d] { return d.launch_again({}); });

    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    // Loaded before the portal gave any answer, and sooner after the program asked it than the
    // bus's 25 s for a call that gets no reply: the start never waited for the portal.
    EXPECT_EQ(desktop->portal->answered(), 0);
    const auto asked = desktop->portal->first_asked();
    EXPECT_NE(asked, steady_clock::time_point()) << "the portal was not asked";
    EXPECT_LT(steady_clock::now() - asked, std::chrono::seconds(20));
    EXPECT_EQ(early.get(), 0) << "the start during start-up was not handed over";

    const double fastest = fastest_bridge_call_ms(d, "main");
    EXPECT_GE(fastest, 0);
    EXPECT_LT(fastest, 200) << "ms";

    const std::string target = d.web_origin() + "/chat/7";
    EXPECT_EQ(d.launch_again({"--goto", target}), 0);
    EXPECT_TRUE(d.wait_for_load_start("main", target));
    // All of it while the portal had not answered yet.
    EXPECT_TRUE(desktop->portal->bindings().empty());

    signalled->store(steady_clock::now().time_since_epoch().count());
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ADD_FAILURE() << "the program did not end on SIGTERM";
  });
}

INSTANTIATE_TEST_SUITE_P(WaylandProgram, WaylandPortalStall,
                         ::testing::Values(StallCase{"Silent", PortalStandIn::NEVER},
                                           StallCase{"AnswersAfter20s", std::chrono::seconds(20)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The launcher's token raises the window its launch brings up: the program's own start shows its
// main window with its token and keeps it from the programs it starts; a later launch hands its
// token over with its arguments, and the running instance raises the main window with it.
TEST(WaylandProgram, LaunchersActivationTokenRaisesTheMainWindow) {
  auto desktop = std::make_shared<Desktop>(std::nullopt);
  ::setenv("XDG_ACTIVATION_TOKEN", "launch-token-of-the-first-start", 1);
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_TRUE(wait_for_startup_id("launch-token-of-the-first-start"));
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);

    EXPECT_EQ(d.launch_again_with_env({}, {"XDG_ACTIVATION_TOKEN=token-of-a-later-launch"}), 0);
    EXPECT_TRUE(wait_for_startup_id("token-of-a-later-launch"));
    // A launch that brings no token, or one that is not a token, raises the window without one.
    const auto before = startup_ids().size();
    EXPECT_EQ(d.launch_again_with_env({}, {"XDG_ACTIVATION_TOKEN=a b\nc"}), 0);
    const std::string target = d.web_origin() + "/chat/9";
    EXPECT_EQ(d.launch_again({"--goto", target}), 0);
    EXPECT_TRUE(d.wait_for_load_start("main", target));
    EXPECT_EQ(startup_ids().size(), before);
    desktop->stop();
  });
}

// A click on a notification raises the main window with the token the notification server sent
// just before it reported the click.
TEST(WaylandProgram, NotificationClickRaisesTheMainWindowWithTheServersToken) {
  auto desktop = std::make_shared<Desktop>(std::nullopt);
  auto started = test_service::TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  auto* service = started.release_value().release();
  service->on("GET", "/home",
              test_service::Reply{200, "<!doctype html><title>Home</title><p>Web app</p>",
                                  "text/html; charset=utf-8"});
  const std::string origin = service->origin();
  run_program({}, ProgramService{origin, service->ca_file()}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_TRUE(go_to_page(d, "main", origin + "/home"));
    EXPECT_EQ(d.call_js("main",
                        "return window.__DESKTOP_IPC__.invoke('mir_notify', {id: 'n1', title: "
                        "'MIRVAL', body: 'Your report is ready', url: null, uid: null})"
                        ".then(() => true);"),
              "true");
    // This desktop has no shortcut portal, which the program told in a notice of its own: the
    // page's is the one with its text (the n-th shown has id n).
    std::uint32_t shown = 0;
    for (int i = 0; i < 500 && shown == 0; ++i) {
      const auto notices = desktop->notices->notices();
      for (std::size_t n = 0; n < notices.size(); ++n)
        if (notices[n].body == "Your report is ready") shown = static_cast<std::uint32_t>(n + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(shown, 0u);
    // The program takes clicks on the notification once the server's answer with its id
    // arrived, which the test cannot see: it clicks until one is taken.
    bool raised = false;
    for (int i = 0; i < 50 && !raised; ++i) {
      desktop->notices->click(shown, "token-of-the-notification-server");
      raised = wait_for_startup_id("token-of-the-notification-server", 10);
    }
    EXPECT_TRUE(raised);
    desktop->stop();
  });
}

}  // namespace
}  // namespace mirval::testing
