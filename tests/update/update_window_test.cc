#include "update/update_window.h"

#include <gtest/gtest.h>

#include <thread>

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

// The task on an application of its own whose clock notes every deadline, so each test of the
// busy flag is known to have happened before the flag changes.
class BusyPageTest : public UpdateWindowTest {
 protected:
  BusyPageTest() : scheduled(t.platform(), clock, t.runtime(), t.config(), {"mirval"}) {
    // The window's first script carries the service addresses.
    auto registered = register_service_addresses(scheduled);
    if (!registered) throw std::runtime_error(registered.error().message);
  }
  ~BusyPageTest() override {
    clock.shut_down();
    if (m_task.joinable()) m_task.join();
  }

  void start_task() {
    m_task = std::thread([this] { delayed_update_window_task(scheduled); });
  }
  void end_task() { m_task.join(); }

  ScheduleClock clock;
  App scheduled;

 private:
  std::thread m_task;
};

using Seconds = std::vector<std::int64_t>;

TEST_F(BusyPageTest, WaitsWhileThePageIsBusyTestingEvery15s) {
  scheduled.context().busy_flag.store(true);
  start_task();
  EXPECT_EQ(clock.deadlines(1), Seconds{15});
  EXPECT_FALSE(opened());

  // Still busy at the test of 15 s: it waits another 15 s.
  clock.advance(seconds(15));
  EXPECT_EQ(clock.deadlines(2), (Seconds{15, 30}));
  EXPECT_FALSE(opened());

  // The page stops being busy at 20 s; the window opens at the test of 30 s, not before.
  clock.advance(seconds(5));
  scheduled.context().busy_flag.store(false);
  clock.advance(seconds(9));
  EXPECT_FALSE(opened());
  clock.advance(seconds(1));
  end_task();
  EXPECT_TRUE(opened());
  EXPECT_EQ(clock.deadlines(2), (Seconds{15, 30}));
  EXPECT_EQ(builds().size(), 1u);
}

TEST_F(BusyPageTest, EndsWithTheClockWhileBusy) {
  scheduled.context().busy_flag.store(true);
  start_task();
  EXPECT_EQ(clock.deadlines(1), Seconds{15});
  clock.shut_down();
  end_task();
  EXPECT_FALSE(opened());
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
