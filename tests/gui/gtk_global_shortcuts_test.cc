#include <stdlib.h>

#include <algorithm>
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
#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

// Last: X11 names (None, Status) clash with those of other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirval::platform::gtk {
namespace {

// Asks for `accelerator` and runs the UI thread's loop until the answer comes: the answer, or
// none when it did not come within `limit`.
std::optional<ShortcutAnswer> registered(
    GlobalShortcuts& shortcuts, std::string_view accelerator,
    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto answer = std::make_shared<std::optional<ShortcutAnswer>>();
  shortcuts.register_shortcut(accelerator, [answer](const ShortcutAnswer& a) { *answer = a; });
  testing::pump_until([&] { return answer->has_value(); }, limit);
  return *answer;
}

bool registered_ok(GlobalShortcuts& shortcuts, std::string_view accelerator) {
  auto answer = registered(shortcuts, accelerator);
  return answer && answer->outcome == ShortcutOutcome::Registered;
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
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->outcome, ShortcutOutcome::Conflict);
  EXPECT_EQ(taken->detail, "the shortcut is already registered by another program");
  // The other combination is free.
  EXPECT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  XCloseDisplay(other);
}

TEST_F(GlobalShortcutTest, UnparsableAcceleratorFailsAndUnregisterAllIsQuiet) {
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  auto unparsable = registered(*shortcuts, "Ctrl+Nothing");
  EXPECT_TRUE(unparsable && unparsable->outcome == ShortcutOutcome::Failed);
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

  // A new choice is a new session under the same name: the old one was closed before it was
  // made.
  ASSERT_TRUE(registered_ok(*shortcuts, "Alt+Space"));
  bound = portal->bindings();
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[1].preferred_trigger, "ALT+space");
  ASSERT_EQ(portal->closed_sessions().size(), 1u);
  EXPECT_EQ(portal->closed_sessions()[0], bound[0].session);
}

struct PortalAnswerCase {
  const char* name;
  PortalStandIn::Answer answer;
  ShortcutOutcome want;
};

class PortalAnswer : public PortalShortcutTest,
                     public ::testing::WithParamInterface<PortalAnswerCase> {};

// Only a shortcut the desktop bound to no trigger is a conflict; a person who declines the
// desktop's dialog has no shortcut, which is no other program's doing, and no success either.
TEST_P(PortalAnswer, EachAnswerIsToldAsWhatItIs) {
  start_portal(GetParam().answer);
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  auto result = registered(*shortcuts, "Ctrl+Alt+Space");
  EXPECT_EQ(portal->bindings().size(), 1u);
  ASSERT_TRUE(result) << "no answer";
  EXPECT_EQ(result->outcome, GetParam().want) << result->detail;
}

INSTANTIATE_TEST_SUITE_P(
    GtkGlobalShortcuts, PortalAnswer,
    ::testing::Values(
        PortalAnswerCase{"Bound", PortalStandIn::Answer::Bind, ShortcutOutcome::Registered},
        PortalAnswerCase{"NoTrigger", PortalStandIn::Answer::NoTrigger, ShortcutOutcome::Conflict},
        PortalAnswerCase{"Declined", PortalStandIn::Answer::Decline, ShortcutOutcome::Declined}),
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
  EXPECT_TRUE(held && held->outcome == ShortcutOutcome::Conflict);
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
  shortcuts->register_shortcut("Ctrl+Alt+Space", [first](const ShortcutAnswer&) { ++*first; });
  EXPECT_TRUE(loop_answers_within(loop, std::chrono::milliseconds(150)));
  auto answer = registered(*shortcuts, "Ctrl+Shift+Space");
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(answer->outcome, ShortcutOutcome::Conflict);
  EXPECT_EQ(*first, 0);
  // Only the later registration reached the portal's binding.
  auto bound = portal->bindings();
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound.back().preferred_trigger, "CTRL+SHIFT+space");
}

}  // namespace
}  // namespace mirval::platform::gtk

namespace mirval::platform::gtk {
namespace {

using testing::PortalStandIn;

// Every press the handler saw, as "<accelerator> down".
struct Presses {
  std::vector<std::string> seen;
  void listen(GlobalShortcuts& shortcuts) {
    shortcuts.on_shortcut([this](const std::string& accelerator, ShortcutState state) {
      if (state == ShortcutState::Pressed) seen.push_back(accelerator + " down");
    });
  }
  // Presses the portal's last shortcut until a press comes through: the answer that made its
  // session the program's may still be on its way.
  bool press_until_seen(PortalStandIn& portal) {
    return testing::pump_until([&] {
      portal.press(true);
      return testing::pump_until([&] { return !seen.empty(); }, std::chrono::milliseconds(200));
    });
  }
  bool wait_for(const std::string& press) {
    return testing::pump_until(
        [&] { return std::find(seen.begin(), seen.end(), press) != seen.end(); });
  }
};

enum class Loss { PortalRestarts, SessionClosed, ChoiceDeclined };

struct LossCase {
  const char* name;
  Loss loss;
};

class PortalLoss : public PortalShortcutTest, public ::testing::WithParamInterface<LossCase> {};

// A portal that restarts takes its sessions with it, one may close a session of its own accord,
// and a new choice the person declines had its session let go of: the shortcut in force is
// bound again, and its presses come through again.
TEST_P(PortalLoss, TheShortcutInForceIsBoundAgain) {
  start_portal(PortalStandIn::Answer::Bind);
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  Presses presses;
  presses.listen(*shortcuts);
  ASSERT_TRUE(registered_ok(*shortcuts, "Alt+Space"));
  std::size_t want = 2;
  switch (GetParam().loss) {
    case Loss::PortalRestarts:
      portal.reset();
      start_portal(PortalStandIn::Answer::Bind);
      want = 1;
      break;
    case Loss::SessionClosed:
      portal->close_last_session();
      break;
    case Loss::ChoiceDeclined: {
      portal->decline_next();
      auto declined = registered(*shortcuts, "Ctrl+Shift+Space");
      ASSERT_TRUE(declined);
      EXPECT_EQ(declined->outcome, ShortcutOutcome::Declined);
      want = 3;
      break;
    }
  }
  ASSERT_TRUE(testing::pump_until([&] { return portal->bindings().size() == want; }))
      << "not bound again";
  EXPECT_EQ(portal->bindings().back().preferred_trigger, "ALT+space");
  // The new session is the one whose presses count.
  EXPECT_TRUE(presses.press_until_seen(*portal));
  EXPECT_EQ(presses.seen.front(), "Alt+Space down");
}

INSTANTIATE_TEST_SUITE_P(GtkGlobalShortcuts, PortalLoss,
                         ::testing::Values(LossCase{"PortalRestarts", Loss::PortalRestarts},
                                           LossCase{"SessionClosed", Loss::SessionClosed},
                                           LossCase{"ChoiceDeclined", Loss::ChoiceDeclined}),
                         [](const auto& info) { return std::string(info.param.name); });

// The session is named after the desktop entry at every start, so that a desktop that keeps
// a shortcut's keys by that name finds them at the next start.
TEST_F(PortalShortcutTest, SessionHasTheSameNameAtEveryStart) {
  identity.desktop_id.set("com.mirval.desktop");
  start_portal(PortalStandIn::Answer::Bind);
  for (int start = 0; start < 2; ++start) {
    GtkEventLoop loop;
    auto shortcuts = make_gtk_global_shortcuts(loop, identity);
    ASSERT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  }
  const auto bound = portal->bindings();
  ASSERT_EQ(bound.size(), 2u);
  for (const auto& b : bound) EXPECT_TRUE(b.session.ends_with("/com_mirval_desktop")) << b.session;
}

struct PlasmaCase {
  const char* name;
  bool held_elsewhere;
  ShortcutOutcome want;
};

class PlasmaShortcut : public PortalShortcutTest, public ::testing::WithParamInterface<PlasmaCase> {
 protected:
  void SetUp() override {
    PortalShortcutTest::SetUp();
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    identity.desktop_id.set("com.mirval.desktop");
  }
  void TearDown() override {
    ::unsetenv("XDG_CURRENT_DESKTOP");
    PortalShortcutTest::TearDown();
  }
};

// KDE Plasma 5.27: the portal's BindShortcuts opens System Settings and binds nothing; Plasma's
// backend binds the shortcut it is given as the session is made, under the desktop entry's
// name. Bound there, the shortcut works, a second start finds it bound, and no settings page
// opens; keys another program holds are a conflict.
TEST_P(PlasmaShortcut, BindsThroughThePlasmaBackendOnce) {
  const auto& c = GetParam();
  portal = std::make_unique<PortalStandIn>(bus->address(), PortalStandIn::Answer::Bind,
                                           std::chrono::milliseconds(0),
                                           PortalStandIn::Desktop::Plasma527);
  ASSERT_TRUE(portal->running());
  if (c.held_elsewhere) portal->hold_in_plasma("CTRL+SHIFT+space");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    GtkEventLoop loop;
    auto shortcuts = make_gtk_global_shortcuts(loop, identity);
    Presses presses;
    presses.listen(*shortcuts);
    auto answer = registered(*shortcuts, "Ctrl+Shift+Space");
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->outcome, c.want) << answer->detail;
    if (c.want == ShortcutOutcome::Registered) {
      portal->press(true);
      EXPECT_TRUE(presses.wait_for("Ctrl+Shift+Space down"));
    }
  }
  EXPECT_EQ(portal->settings_opened(), 0);
  const auto bound = portal->bindings();
  ASSERT_EQ(bound.size(), 2u);
  for (const auto& b : bound) {
    EXPECT_EQ(b.component, "com.mirval.desktop");
    EXPECT_EQ(b.preferred_trigger, "CTRL+SHIFT+space");
  }
}

INSTANTIATE_TEST_SUITE_P(GtkGlobalShortcuts, PlasmaShortcut,
                         ::testing::Values(PlasmaCase{"Free", false, ShortcutOutcome::Registered},
                                           PlasmaCase{"HeldElsewhere", true,
                                                      ShortcutOutcome::Conflict}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::platform::gtk

namespace mirval::platform::gtk {
namespace {

// A window manager's EWMH marks on the root window, for GDK to ask for focus with
// _NET_ACTIVE_WINDOW, whose messages this client then reads: what the desktop is told.
// https://specifications.freedesktop.org/wm-spec/latest/ar01s03.html
class ActivationWatcher {
 public:
  ActivationWatcher() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) return;
    const Window root = DefaultRootWindow(m_display);
    const Window check = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom check_atom = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, check})
      XChangeProperty(m_display, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    m_active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&m_active), 1);
    XSelectInput(m_display, root, SubstructureNotifyMask);
    XSync(m_display, False);
  }
  ~ActivationWatcher() {
    if (m_display) XCloseDisplay(m_display);
  }
  bool ok() const { return m_display != nullptr; }
  // The time of the next activation request, read while `pump` runs the program's side.
  std::optional<long> next_request_time(const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == m_active)
          return event.xclient.data.l[1];
      }
      pump();
    }
    return std::nullopt;
  }

 private:
  Display* m_display;
  Atom m_active = 0;
};

// The key press the grab takes never reaches GDK, so GDK knows no time of the person's input:
// the window the shortcut brings forward is asked for with the press's own time, not with
// "now", which focus-stealing prevention refuses.
TEST(GlobalShortcutFocus, WindowIsPresentedWithTheKeyPressTime) {
  ActivationWatcher watcher;
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkIdentity identity;
  identity.product_name = "MIRVAL";
  GtkEventLoop loop;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  auto shortcuts = make_gtk_global_shortcuts(loop, identity);
  shortcuts->on_shortcut([&](const std::string&, ShortcutState state) {
    if (state == ShortcutState::Pressed) present_window(GTK_WINDOW(window));
  });
  ASSERT_TRUE(registered_ok(*shortcuts, "Ctrl+Shift+Space"));
  std::thread typist([] { EXPECT_EQ(std::system("xdotool key ctrl+shift+space"), 0); });
  const auto time = watcher.next_request_time([] { g_main_context_iteration(nullptr, FALSE); });
  typist.join();
  ASSERT_TRUE(time) << "no activation request";
  EXPECT_NE(*time, 0) << "asked for with the current time";
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace mirval::platform::gtk
