// The display the scenarios run on, and how they look at it: a connection refused there fails a
// program's start, and a window missed in the listing makes a scenario see a window closed that
// is still open.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scenarios/program_run.h"

#include <X11/Xlib.h>

namespace mirval::scenarios {
namespace {

// Other windows come and go around the shown one, as the program's own small windows do while
// it starts.
TEST(ShownWindows, SeesAShownWindowWhileOthersComeAndGo) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window shown =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 30, 300, 200, 0, 0, 0);
  XStoreName(display, shown, "listed");
  XMapWindow(display, shown);
  XSync(display, False);

  const pid_t churn = ::fork();
  ASSERT_GE(churn, 0);
  if (churn == 0) {
    Display* own = XOpenDisplay(nullptr);
    if (!own) ::_exit(1);
    for (;;) {
      const Window passing =
          XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 16, 16, 0, 0, 0);
      XMapWindow(own, passing);
      XSync(own, False);
      XDestroyWindow(own, passing);
      XSync(own, False);
    }
  }

  for (int i = 0; i < 100; ++i) {
    const auto windows = shown_windows("listed");
    ASSERT_EQ(windows.size(), 1u) << "listing " << i;
    EXPECT_EQ(windows[0].id, shown);
    EXPECT_EQ(windows[0].x, 40);
    EXPECT_EQ(windows[0].y, 30);
    EXPECT_EQ(windows[0].width, 300);
    EXPECT_EQ(windows[0].height, 200);
  }
  ::kill(churn, SIGKILL);
  ::waitpid(churn, nullptr, 0);
  XDestroyWindow(display, shown);
  XCloseDisplay(display);
}

// The program connects while the scenario's own connections come and go (each look at the
// screen, the first start's end before the second): none is refused.
TEST(Display, AcceptsEveryConnectionWhileOthersComeAndGo) {
  const pid_t churn = ::fork();
  ASSERT_GE(churn, 0);
  if (churn == 0) {
    for (;;) {
      if (Display* passing = XOpenDisplay(nullptr)) XCloseDisplay(passing);
    }
  }
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
      ++refused;
      continue;
    }
    XSync(display, False);
    XCloseDisplay(display);
  }
  ::kill(churn, SIGKILL);
  ::waitpid(churn, nullptr, 0);
  EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace mirval::scenarios
