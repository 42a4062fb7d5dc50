/*
 * Tests how the main window reacts to window events and to the tray icon appearing or going away,
 * on the headless platform. The fixture installs the navigation policy and sends each window event
 * through on_main_window_event. It builds two windows, "main" and "win-2", on the web-app page,
 * links tray visibility changes to on_tray_shown_changed and creates the tray icon. Tests then
 * emit events on the headless windows and read back visibility, the minimised flag and the scripts
 * run in the page. The reload_pending flag in AppState carries a blocked navigation over to a
 * reload at a later focus.
 */
#include "shell/main_window_events.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/app_windows.h"
#include "webview/main_window.h"
#include "webview/navigation_policy.h"

namespace mirval {
namespace {

using platform::WindowEventKind;

class MainWindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed first so that a page navigation in a test, such as the blocked payment page below,
    // goes through the same decision as the running program and can leave a reload pending.
    webview::install_navigation_policy(t.app());
    // Each event the headless windows emit reaches the main-window handler with its window label,
    // so the handler itself must tell "main" apart from any other window.
    t.platform().windows->on_window_event(
        [this](const std::string& label, platform::WindowEvent& e) {
          on_main_window_event(t.app(), label, e);
        });
    ASSERT_TRUE(webview::create_app_window(t.app(), "main", "https://app.mirval.example/chat",
                                           platform::Visibility::Shown));
    ASSERT_TRUE(webview::create_app_window(t.app(), "win-2", "https://app.mirval.example/chat",
                                           platform::Visibility::Shown));
    // Hooked up before the tray exists, so each later set_shown call in a test reaches
    // on_tray_shown_changed and can move the main window between the tray and the taskbar.
    t.platform().tray->on_shown_changed(
        [this](bool shown) { webview::on_tray_shown_changed(t.app(), shown); });
    platform::TraySpec tray;
    tray.id = "tray";
    // The tests take the tray as shown from here on: closing "main" hides it unless a test first
    // calls set_shown(false).
    ASSERT_TRUE(t.platform().tray->create(tray));
  }
  // "hidden", "minimized" or "shown".
  std::string main_state() {
    // Visibility is checked first, so a window that is both hidden and flagged minimised reports
    // "hidden".
    auto w = t.platform().headless_windows().window("main");
    if (!w->geometry.visible) return "hidden";
    return w->minimized ? "minimized" : "shown";
  }
  // Every script run in that window's page so far, in order; tests compare this list to see
  // whether a reload was issued.
  std::vector<std::string> evals(const char* label) {
    return t.platform().headless_windows().window(label)->evals;
  }
  testing::ShellApp t;
};

TEST_F(MainWindowEvents, ClosingTheMainWindowHidesIt) {
  auto& windows = t.platform().headless_windows();
  // The close request is answered by hiding: emit reports true and the window still exists, unlike
  // win-2 in OtherWindowsCloseForGood.
  EXPECT_TRUE(windows.emit("main", WindowEventKind::CloseRequested));
  EXPECT_TRUE(windows.exists("main"));
  EXPECT_FALSE(windows.is_visible("main"));
}

// Hidden only into a tray icon the desktop shows; otherwise it could not be found again.
TEST_F(MainWindowEvents, ClosingTheMainWindowWithoutATrayMinimizesIt) {
  // With the tray reported gone before the close, the handler minimises the window instead of
  // hiding it.
  t.platform().headless_tray().set_shown(false);
  EXPECT_TRUE(t.platform().headless_windows().emit("main", WindowEventKind::CloseRequested));
  EXPECT_EQ(main_state(), "minimized");
}

// The tray comes and goes: a window minimised for want of it goes into the tray once it shows,
// and one hidden in it comes back minimised when it goes; one the person brought back stays.
TEST_F(MainWindowEvents, MainWindowFollowsTheTrayComingAndGoing) {
  auto& tray = t.platform().headless_tray();
  auto& windows = t.platform().headless_windows();
  tray.set_shown(false);
  (void)windows.emit("main", WindowEventKind::CloseRequested);
  // Trace: tray gone, so the close minimises; tray back, so hidden into it; gone again, so
  // minimised; back again, so hidden.
  tray.set_shown(true);
  EXPECT_EQ(main_state(), "hidden");
  tray.set_shown(false);
  EXPECT_EQ(main_state(), "minimized");
  tray.set_shown(true);
  EXPECT_EQ(main_state(), "hidden");

  tray.set_shown(false);
  // The person brings the window back (unminimise, then focus) while no tray shows, so later tray
  // changes must leave it shown.
  ASSERT_TRUE(windows.unminimize("main"));
  (void)windows.emit("main", WindowEventKind::Focused);
  tray.set_shown(true);
  EXPECT_EQ(main_state(), "shown");
  // A shown window stays as it is when the tray goes.
  tray.set_shown(false);
  EXPECT_EQ(main_state(), "shown");
}

TEST_F(MainWindowEvents, FailingHideStillKeepsTheWindow) {
  // With windows.hide failing, the close request is still answered with true and the window is not
  // destroyed, so a failed hide never loses the main window.
  t.platform().recorder.fail("windows.hide", "no");
  EXPECT_TRUE(t.platform().headless_windows().emit("main", WindowEventKind::CloseRequested));
  EXPECT_TRUE(t.platform().windows->exists("main"));
}

TEST_F(MainWindowEvents, OtherWindowsCloseForGood) {
  auto& windows = t.platform().headless_windows();
  // For any window other than "main" the close goes ahead: emit returns false and the window is
  // gone.
  EXPECT_FALSE(windows.emit("win-2", WindowEventKind::CloseRequested));
  EXPECT_FALSE(windows.exists("win-2"));
}

TEST_F(MainWindowEvents, PaymentOutsideReloadsOnceAtTheNextFocus) {
  auto& windows = t.platform().headless_windows();
  // The outside payment page is blocked in the main window, which leaves a reload pending; the
  // last line checks that the flag ends cleared.
  EXPECT_EQ(windows.page_navigates("main", "https://checkout.stripe.example/pay"),
            platform::NavigationDecision::Block);
  (void)windows.emit("main", WindowEventKind::Unfocused);
  // Losing focus does not reload; only gaining focus again does.
  EXPECT_TRUE(evals("main").empty());
  (void)windows.emit("main", WindowEventKind::Focused);
  EXPECT_EQ(evals("main"), std::vector<std::string>{"location.reload()"});
  (void)windows.emit("main", WindowEventKind::Focused);
  // The second focus adds nothing, because the first reload cleared the flag, so the list keeps
  // its single entry.
  EXPECT_EQ(evals("main").size(), 1u);
  EXPECT_FALSE(t.app().state<AppState>()->reload_pending.load());
}

TEST_F(MainWindowEvents, FocusOfAnotherWindowLeavesTheReloadPending) {
  // The flag is set directly; focusing win-2 must not reload any window or clear it, so the reload
  // waits for the main window's next focus.
  t.app().state<AppState>()->reload_pending.store(true);
  (void)t.platform().headless_windows().emit("win-2", WindowEventKind::Focused);
  EXPECT_TRUE(evals("win-2").empty());
  EXPECT_TRUE(evals("main").empty());
  EXPECT_TRUE(t.app().state<AppState>()->reload_pending.load());
}

}  // namespace
}  // namespace mirval
