/*
 * Tests the virtual and real clocks, the Wake signal and the Runtime pool. Time is moved only by
 * VirtualClock::advance, and wait_for_waiters blocks until the given number of threads sleep on
 * the clock, so each advance lands after the sleeper has registered its deadline.
 */
#include "common/clock.h"

#include <gtest/gtest.h>
#include <thread>

#include "common/runtime.h"

namespace mirval {
namespace {

using std::chrono::seconds;

TEST(VirtualClock, SleepersWakeOnlyWhenTheirDeadlinePasses) {
  VirtualClock clock;
  std::atomic<bool> done{false};
  std::thread sleeper([&] {
    EXPECT_TRUE(clock.sleep_for(seconds(4)));
    done = true;
  });
  // Without this, advance could run before sleep_for registers its deadline and the sleeper would
  // then wait four more seconds.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(seconds(3));
  // Still waiting: the deadline is one virtual second away.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_FALSE(done.load());
  clock.advance(seconds(1));
  sleeper.join();
  EXPECT_TRUE(done.load());
}

TEST(VirtualClock, UnixSecondsFollowVirtualTime) {
  VirtualClock clock(1000);
  clock.advance(std::chrono::milliseconds(2500));
  // 1000 seconds plus 2.5 reads as 1002, so the part of a second is dropped.
  EXPECT_EQ(clock.unix_seconds(), 1002);
}

TEST(Wake, KeepsOnePendingWakeForTheNextWait) {
  VirtualClock clock;
  Wake wake;
  wake.notify();
  wake.notify();  // still one pending wake
  // The pending wake is used up at once; the waiter below finds none and times out after four
  // virtual seconds.
  EXPECT_EQ(clock.wait_for(wake, seconds(4)), WaitResult::Woken);
  std::thread waiter([&] { EXPECT_EQ(clock.wait_for(wake, seconds(4)), WaitResult::TimedOut); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(seconds(4));
  waiter.join();
}

TEST(Wake, NotifyEndsARunningWait) {
  RealClock clock;
  Wake wake;
  std::thread waiter([&] { EXPECT_EQ(clock.wait_for(wake, seconds(30)), WaitResult::Woken); });
  // Gives the waiter time to start waiting; if notify still came first, the pending wake would end
  // the wait as Woken all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  wake.notify();
  waiter.join();
}

TEST(Clock, ShutDownEndsEveryWait) {
  VirtualClock clock;
  std::thread sleeper([&] { EXPECT_FALSE(clock.sleep_for(seconds(86400))); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.shut_down();
  sleeper.join();
  // After shut_down a new sleep returns false at once instead of waiting.
  EXPECT_FALSE(clock.sleep_for(seconds(1)));
}

TEST(Runtime, TasksWaitForTheGateThenRunConcurrently) {
  VirtualClock clock;
  Runtime runtime;
  std::atomic<int> started{0};
  // Two long tasks must not starve each other: the pool grows.
  for (int i = 0; i < 2; ++i) {
    runtime.spawn([&] {
      ++started;
      clock.sleep_for(seconds(60));
    });
  }
  // spawn before open_gate starts no worker and runs no task.
  EXPECT_EQ(runtime.worker_count(), 0u);
  EXPECT_EQ(started.load(), 0);
  runtime.open_gate();
  // Both tasks asleep at once proves at least two workers run.
  ASSERT_TRUE(clock.wait_for_waiters(2));
  EXPECT_EQ(started.load(), 2);
  clock.shut_down();
  runtime.shut_down();
}

}  // namespace
}  // namespace mirval
