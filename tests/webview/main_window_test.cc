/*
 * Tests the main-window helpers on the fixture. Showing runs the FORWARD sequence, even when some
 * steps fail. Navigating shows the window and then navigates, and it only shows when the address
 * does not parse. Page events turn into dispatchEvent scripts run in the main window. With no main
 * window, every helper records nothing, and a failing eval leaves no script behind.
 */
#include "webview/main_window.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/main_window_fixture.h"

namespace mirval::webview {
namespace {

using testing::FORWARD;
using testing::MainWindow;

TEST_F(MainWindow, ShowBringsItForwardInOrder) {
  show_main_window(t.app());
  EXPECT_EQ(window_calls(), FORWARD);
  EXPECT_TRUE(t.platform().windows->is_visible("main"));
}

// Failed steps are still recorded, so the full list matches FORWARD: a failing step does not stop
// the ones after it.
TEST_F(MainWindow, ShowGoesOnPastFailures) {
  t.platform().recorder.fail("windows.unminimize", "no");
  t.platform().recorder.fail("windows.on_top", "no");
  show_main_window(t.app());
  EXPECT_EQ(window_calls(), FORWARD);
}

// No fixture here, so no window exists; even the window event for win-2 records no call.
TEST(ShowMainWindow, NothingWithoutAMainWindow) {
  mirval::testing::ShellApp t;
  show_main_window(t.app());
  navigate_main_window(t.app(), "https://app.mirval.example/");
  dispatch_desktop_event(t.app(), json{{"type", "voice"}});
  dispatch_window_event(t.app(), "win-2", json{{"type", "x"}});
  EXPECT_TRUE(t.platform().recorder.calls().empty());
}

TEST_F(MainWindow, NavigateShowsThenNavigates) {
  navigate_main_window(t.app(), "https://app.mirval.example/chat/1");
  auto calls = window_calls();
  // Six calls: the five of FORWARD, then the navigate.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls.back(), "windows.navigate main https://app.mirval.example/chat/1");
  EXPECT_EQ(main_url(), "https://app.mirval.example/chat/1");
}

TEST_F(MainWindow, NavigateToAnUnparsableAddressOnlyShows) {
  navigate_main_window(t.app(), "not a url");
  EXPECT_EQ(window_calls(), FORWARD);
}

TEST_F(MainWindow, PageEventScripts) {
  dispatch_desktop_event(t.app(), json{{"type", "voice"}});
  dispatch_window_event(t.app(), "main",
                        json{{"type", "conv-rename"}, {"title", "a'b\"</script>\u2028"}});
  EXPECT_EQ(evals(),
            (std::vector<std::string>{
                "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:{\"type\":\"voice\"}}))",
                "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:{\"title\":\"a'b\\\""
                "</script>\\u2028\",\"type\":\"conv-rename\"}}))"}));
}

TEST_F(MainWindow, FailedScriptIsIgnored) {
  t.platform().recorder.fail("windows.eval", "gone");
  dispatch_desktop_event(t.app(), json{{"type", "new"}});
  EXPECT_TRUE(evals().empty());
}

}  // namespace
}  // namespace mirval::webview
