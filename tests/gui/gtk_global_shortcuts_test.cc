#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"

namespace mirval::platform::gtk {
namespace {

class GlobalShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

// A key press on the X server reaches the handler, pressed then released, with the
// accelerator text it was registered under; CapsLock does not get in the way.
TEST_F(GlobalShortcutTest, GrabbedKeyReportsPressAndRelease) {
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop);
  std::vector<std::string> seen;
  shortcuts->on_shortcut([&](const std::string& accelerator, ShortcutState state) {
    seen.push_back(accelerator + (state == ShortcutState::Pressed ? " down" : " up"));
    if (state == ShortcutState::Released) loop.exit(0);
  });
  ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Shift+Space"));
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
  auto shortcuts = make_gtk_global_shortcuts(loop);
  auto taken = shortcuts->register_shortcut("Ctrl+Alt+Space");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, "the shortcut is already registered by another program");
  // The other combination is free.
  EXPECT_TRUE(shortcuts->register_shortcut("Ctrl+Shift+Space"));
  XCloseDisplay(other);
}

TEST_F(GlobalShortcutTest, UnparsableAcceleratorFailsAndUnregisterAllIsQuiet) {
  GtkEventLoop loop;
  auto shortcuts = make_gtk_global_shortcuts(loop);
  EXPECT_FALSE(shortcuts->register_shortcut("Ctrl+Nothing"));
  ASSERT_TRUE(shortcuts->register_shortcut("Alt+Space"));
  shortcuts->unregister_all();
  shortcuts->unregister_all();
  // Registering again after letting go succeeds.
  EXPECT_TRUE(shortcuts->register_shortcut("Alt+Space"));
}

}  // namespace
}  // namespace mirval::platform::gtk
