// Activation tokens on a real X server: what the window manager sees of the token a later
// launch hands over.

#include "platform/gtk/gtk_activation.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
// Last: Xlib's macros would clash with the names above.
#include <gdk/gdkx.h>

namespace mirval::platform::gtk {
namespace {

// A property of a window's X window, as the window manager reads it: text, or a number.
std::optional<std::string> x_property(GtkWidget* window, const char* name) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int read =
      XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, name, False), 0, 1024,
                         False, AnyPropertyType, &type, &format, &items, &after, &data);
  std::optional<std::string> value;
  if (read == Success && type != None) {
    if (format == 8) value = std::string(reinterpret_cast<char*>(data), items);
    if (format == 32 && items == 1) value = std::to_string(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return value;
}

// A later launch's startup id reaches the window its hand-over brings forward: the window
// manager sees the id (which also ends the launcher's busy cursor) and the time of the click
// that launched it. The token serves that hand-over only, and the program's environment no
// longer holds it for the programs it starts.
TEST(Activation, LaterLaunchsStartupIdReachesOnlyTheWindowItsHandOverBringsForward) {
  char pattern[] = "/tmp/mirval-activation-XXXXXX";
  const std::string runtime = ::mkdtemp(pattern);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::setenv("DESKTOP_STARTUP_ID", "launcher/mirval/77-0-pc_TIME4242", 1);
  take_launch_token();
  EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));

  GtkWidget* raised = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* later = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(raised);
  gtk_widget_show(later);
  GtkEventLoop loop;
  GtkIdentity identity;
  identity.app_id = "com.mirval.test";
  auto first = make_gtk_single_instance(identity, loop);
  ASSERT_TRUE(first->acquire({"mirval"}, "/", [&](const auto&, const auto&) {
    present_window(GTK_WINDOW(raised));
    // After the hand-over's own tasks.
    loop.post([&] {
      loop.post([&] {
        present_window(GTK_WINDOW(later));
        loop.exit(0);
      });
    });
  }));
  Result<InstanceRole> role = Error("not run");
  std::thread second([&] {
    GtkEventLoop other_loop;
    GtkIdentity other;
    other.app_id = identity.app_id;
    role =
        make_gtk_single_instance(other, other_loop)->acquire({"mirval"}, "/", [](auto&, auto&) {});
  });
  EXPECT_EQ(loop.run(), 0);
  second.join();
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, InstanceRole::Secondary);
  EXPECT_EQ(x_property(raised, "_NET_STARTUP_ID"), "launcher/mirval/77-0-pc_TIME4242");
  EXPECT_EQ(x_property(raised, "_NET_WM_USER_TIME"), "4242");
  EXPECT_EQ(x_property(later, "_NET_STARTUP_ID"), std::nullopt);
  gtk_widget_destroy(later);
  gtk_widget_destroy(raised);
}

}  // namespace
}  // namespace mirval::platform::gtk
