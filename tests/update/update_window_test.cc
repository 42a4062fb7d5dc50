#include "update/update_window.h"

#include <gtest/gtest.h>

#include "config/service_config.h"
#include "update_fixture.h"

namespace mirval::update {
namespace {

using namespace testing;
using std::chrono::seconds;

class UpdateWindowTest : public UpdateTest {
 protected:
  // Runs the UI queue, then tells whether the update window is open.
  bool opened() {
    t.pump();
    return window_open("update");
  }
  std::vector<std::string> builds() { return calls("windows.build update"); }
};

TEST_F(UpdateWindowTest, OpensAtOnceWhenThePageIsNotBusy) {
  spawn_update_window_task(app());
  EXPECT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  EXPECT_EQ(t.clock().now(), Clock::Duration(0));
}

TEST_F(UpdateWindowTest, WaitsWhileThePageIsBusyTestingEvery15s) {
  app().context().busy_flag.store(true);
  spawn_update_window_task(app());
  ASSERT_TRUE(t.clock().wait_for_waiters(1));
  EXPECT_FALSE(opened());

  // Still busy at the test of 15 s: it waits another 15 s.
  t.clock().advance(seconds(15));
  ASSERT_TRUE(t.clock().wait_for_waiters(1));
  EXPECT_FALSE(opened());

  // The page stops being busy at 20 s; the window opens at the test of 30 s, not before.
  t.clock().advance(seconds(5));
  app().context().busy_flag.store(false);
  t.clock().advance(seconds(9));
  EXPECT_FALSE(opened());
  t.clock().advance(seconds(1));
  EXPECT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  EXPECT_EQ(builds().size(), 1u);
}

TEST_F(UpdateWindowTest, IsTheSmallLocalUpdatePage) {
  open_update_window(app());
  auto window = platform().headless_windows().window("update");
  ASSERT_TRUE(window);
  const auto& spec = window->spec;
  EXPECT_EQ(spec.url, config::local_page_url("update.html"));
  EXPECT_EQ(spec.title, "MIRVAL");
  EXPECT_EQ(spec.width, 460);
  EXPECT_EQ(spec.height, 360);
  EXPECT_FALSE(spec.resizable);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.center);
  EXPECT_EQ(spec.visibility, platform::Visibility::Shown);
  EXPECT_FALSE(spec.handlers.title_icon_menu);
}

TEST_F(UpdateWindowTest, SeveralTasksOpenOneWindow) {
  app().context().busy_flag.store(true);
  for (int i = 0; i < 3; ++i) spawn_update_window_task(app());
  ASSERT_TRUE(t.clock().wait_for_waiters(3));
  app().context().busy_flag.store(false);
  t.clock().advance(seconds(15));
  EXPECT_TRUE(
      pump_until(t, [&] { return window_open("update") && t.clock().waiter_count() == 0; }));
  t.pump();
  EXPECT_EQ(builds().size(), 1u);
}

TEST_F(UpdateWindowTest, AnOpenWindowIsNotBuiltAgain) {
  open_update_window(app());
  open_update_window(app());
  EXPECT_EQ(builds().size(), 1u);
}

TEST_F(UpdateWindowTest, AFailedBuildIsDropped) {
  recorder().fail("windows.build", "no display");
  open_update_window(app());
  EXPECT_FALSE(window_open("update"));
  recorder().unfail("windows.build");
  open_update_window(app());
  EXPECT_TRUE(window_open("update"));
}

}  // namespace
}  // namespace mirval::update
