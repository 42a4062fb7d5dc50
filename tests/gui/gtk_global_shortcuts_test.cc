#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/bus_stand_in.h"
#include "gui/portal_stand_in.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

// Last: X11 names (None, Status) clash with those of other headers.
#include <X11/Xlib.h>

namespace mirval::platform::gtk {
namespace {

// Asks for `accelerator` and runs the UI thread's loop until the answer comes: the answer, or
// none when it did not come within `limit`.
std::optional<Result<void>> registered(GlobalShortcuts& shortcuts, std::string_view accelerator,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto answer = std::make_shared<std::optional<Result<void>>>();
  shortcuts.register_shortcut(accelerator, [answer](Result<void> r) { *answer = std::move(r); });
  testing::pump_until([&] { return answer->has_value(); }, limit);
  return *answer;
}

bool registered_ok(GlobalShortcuts& shortcuts, std::string_view accelerator) {
  auto answer = registered(shortcuts, accelerator);
  return answer && answer->has_value();
}

class GlobalShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    identity.product_name = "MIRVAL";
  }
  GtkIdentity identity;
};

// A key press on the X server reaches the handler, pressed then released, with the
// accelerator text it was registered under; CapsLock does not get in the way.
TEST_F(GlobalShortcutTest, GrabbedKeyReportsPressAndRelease) {
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  std::vector<std::string> seen;
  shortcuts->on_shortcut([&](const std::string& accelerator, ShortcutState state) {
    seen.push_back(accelerator + (state == ShortcutState::Pressed ? " down" : " up"));
    if (state == ShortcutState::Released) loop.exit(0);
  });
  ASSERT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  std::thread typist([] {
    // xdotool types on the same server; the grab takes the key before any window sees it.
    EXPECT_EQ(std::system("xdotool key --clearmodifiers ctrl+shift+space"), 0);
  });
  EXPECT_EQ(loop.run(), 0);
  typist.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl+Shift+Space down", "Ctrl+Shift+Space up"}));
}

TEST_F(GlobalShortcutTest, KeyHeldByAnotherProgramFailsToRegister) {
  // Another client of the same server grabs the key first.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode space = XKeysymToKeycode(other, XStringToKeysym("space"));
  XGrabKey(other, space, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  auto taken = registered(*shortcuts, "Ctrl+Alt+Space");
  ASSERT_TRUE(taken && !taken->has_value());
  EXPECT_EQ(taken->error().message, "the shortcut is already registered by another program");
  // The other combination is free.
  EXPECT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  XCloseDisplay(other);
}

TEST_F(GlobalShortcutTest, UnparsableAcceleratorFailsAndUnregisterAllIsQuiet) {
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  auto unparsable = registered(*shortcuts, "Ctrl+Nothing");
  EXPECT_TRUE(unparsable && !unparsable->has_value());
  ASSERT_TRUE(registered_ok(*shortcuts, "Alt+Space"));
  shortcuts->unregister_all();
  shortcuts->unregister_all();
  // Registering again after letting go succeeds.
  EXPECT_TRUE(registered_ok(*shortcuts, "Alt+Space"));
}

}  // namespace
}  // namespace mirval::platform::gtk

namespace mirval::platform::gtk {
namespace {

using testing::PortalStandIn;

// A Wayland session with the desktop portal of the test's own on a private bus. The program's
// X server stays Xvfb (as under Xwayland); the session type sends it to the portal.
class PortalShortcutTest : public GlobalShortcutTest {
 protected:
  void SetUp() override {
    GlobalShortcutTest::SetUp();
    char pattern[] = "/tmp/mirval-portal-XXXXXX";
    dir = ::mkdtemp(pattern);
    bus = std::make_unique<testing::PrivateBus>(dir);
    ASSERT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  }
  void TearDown() override {
    portal.reset();
    // The backend's connection is the process-wide one, which would end the process when its
    // bus goes.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
    bus.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void start_portal(PortalStandIn::Answer answer,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    portal = std::make_unique<PortalStandIn>(bus->address(), answer, delay);
    ASSERT_TRUE(portal->running());
  }

  std::string dir;
  std::unique_ptr<testing::PrivateBus> bus;
  std::unique_ptr<PortalStandIn> portal;
};

// The binding asks for the setting's accelerator as its preferred trigger; the portal's
// Activated and Deactivated are the press and the release; letting go closes the session.
TEST_F(PortalShortcutTest, BindsThePreferredTriggerAndReportsPressAndRelease) {
  start_portal(PortalStandIn::Answer::Bind);
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  std::vector<std::string> seen;
  shortcuts->on_shortcut([&](const std::string& accelerator, ShortcutState state) {
    seen.push_back(accelerator + (state == ShortcutState::Pressed ? " down" : " up"));
  });
  ASSERT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  auto bound = portal->bindings();
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].preferred_trigger, "CTRL+SHIFT+space");
  EXPECT_EQ(bound[0].description, "MIRVAL");

  portal->press(true);
  portal->press(false);
  EXPECT_TRUE(testing::pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl+Shift+Space down", "Ctrl+Shift+Space up"}));

  // A new choice is a new session; the old one is closed and its presses count no more.
  ASSERT_TRUE(registered_ok(*shortcuts, "Alt+Space"));
  bound = portal->bindings();
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[1].preferred_trigger, "ALT+space");
  EXPECT_NE(bound[1].session, bound[0].session);
  EXPECT_TRUE(testing::pump_until([&] { return portal->closed_sessions().size() == 1; }));
  EXPECT_EQ(portal->closed_sessions()[0], bound[0].session);
}

struct PortalAnswerCase {
  const char* name;
  PortalStandIn::Answer answer;
  bool conflict;
};

class PortalAnswer : public PortalShortcutTest,
                     public ::testing::WithParamInterface<PortalAnswerCase> {};

// Only a shortcut the desktop bound to no trigger is a conflict; a person who declines the
// desktop's dialog has no shortcut, and no other program is to blame.
TEST_P(PortalAnswer, OnlyABindingWithoutTriggerIsAConflict) {
  start_portal(GetParam().answer);
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  auto result = registered(*shortcuts, "Ctrl+Alt+Space");
  EXPECT_EQ(portal->bindings().size(), 1u);
  ASSERT_TRUE(result) << "no answer";
  if (GetParam().conflict) {
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().message, "the shortcut is already registered by another program");
  } else {
    EXPECT_TRUE(*result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    GtkGlobalShortcuts, PortalAnswer,
    ::testing::Values(PortalAnswerCase{"Bound", PortalStandIn::Answer::Bind, false},
                      PortalAnswerCase{"NoTrigger", PortalStandIn::Answer::NoTrigger, true},
                      PortalAnswerCase{"Declined", PortalStandIn::Answer::Decline, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A bus without the portal leaves the X server's own grab, which still holds keys for this
// program's windows.
TEST_F(PortalShortcutTest, WithoutThePortalTheXGrabStays) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode space = XKeysymToKeycode(other, XStringToKeysym("space"));
  XGrabKey(other, space, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  // The other client's grab shows that the X server was asked.
  auto held = registered(*shortcuts, "Alt+Space");
  EXPECT_TRUE(held && !held->has_value());
  EXPECT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  XCloseDisplay(other);
}

// The UI thread's loop keeps turning while the portal takes its time: a task posted after the
// registration runs at once.
bool loop_answers_within(GtkEventLoop& loop, std::chrono::milliseconds limit) {
  bool ran = false;
  loop.post([&] { ran = true; });
  return testing::pump_until([&] { return ran; }, limit);
}

// A portal that never answers costs the shortcut only: the registration returns at once and is
// never answered, a later one supersedes it, and letting go of the shortcuts does not wait.
TEST_F(PortalShortcutTest, SilentPortalCostsOnlyTheShortcut) {
  start_portal(PortalStandIn::Answer::Bind, PortalStandIn::NEVER);
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  const auto asked = std::chrono::steady_clock::now();
  auto answer = registered(*shortcuts, "Ctrl+Shift+Space", std::chrono::milliseconds(1500));
  EXPECT_FALSE(answer);
  EXPECT_TRUE(loop_answers_within(loop, std::chrono::milliseconds(200)));
  auto again = registered(*shortcuts, "Alt+Space", std::chrono::milliseconds(200));
  EXPECT_FALSE(again);
  shortcuts->unregister_all();
  shortcuts.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_TRUE(portal->bindings().empty());
}

// A portal that answers late: the registration returns at once, the loop keeps turning, and the
// conflict comes with the answer; an answer to a registration that a later one superseded is not
// given.
TEST_F(PortalShortcutTest, SlowPortalAnswersWhenItAnswers) {
  start_portal(PortalStandIn::Answer::NoTrigger, std::chrono::milliseconds(300));
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  auto first = std::make_shared<int>(0);
  shortcuts->register_shortcut("Ctrl+Alt+Space", [first](Result<void>) { ++*first; });
  EXPECT_TRUE(loop_answers_within(loop, std::chrono::milliseconds(150)));
  auto answer = registered(*shortcuts, "Ctrl+Shift+Space");
  ASSERT_TRUE(answer) << "no answer";
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().message, "the shortcut is already registered by another program");
  EXPECT_EQ(*first, 0);
  // Only the later registration reached the portal's binding.
  auto bound = portal->bindings();
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound.back().preferred_trigger, "CTRL+SHIFT+space");
}

}  // namespace
}  // namespace mirval::platform::gtk
