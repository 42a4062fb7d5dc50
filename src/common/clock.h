#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace mirval {

// A wake-up notifier that keeps one pending wake: a wake given while nobody waits ends the next
// wait at once. One thread waits on it at a time.
class Wake {
 public:
  void notify();
  // Consumes a pending wake; true when there was one.
  bool take();

 private:
  friend class Clock;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_pending = false;
};

enum class WaitResult { Woken, TimedOut, ShutDown };

// Every sleep, deadline and timestamp of the program goes through a Clock: real in the program,
// virtual in tests, where time moves only when the test advances it.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~Clock() = default;

  // Monotonic time since an arbitrary origin.
  virtual Duration now() const = 0;
  // Wall-clock time as whole unix seconds.
  virtual std::int64_t unix_seconds() const = 0;

  // Waits until `wake` is notified (consuming the wake), `timeout` has passed, or the clock is
  // shut down.
  WaitResult wait_for(Wake& wake, Duration timeout);
  // False when the clock was shut down before the time passed.
  bool sleep_for(Duration duration);

  // Ends every wait, now and later, with ShutDown; used so background loops stop in tests.
  void shut_down();
  bool is_shut_down() const { return m_shut_down.load(); }

 protected:
  // Blocks on `lock` (holding the wake's mutex) until notified or until `deadline` of this
  // clock's time, whichever the implementation can tell first; callers re-check.
  virtual void block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     Duration deadline) = 0;
  // Wakes every thread blocked in a wait so it re-checks its deadline.
  void notify_waiters();

 private:
  mutable std::mutex m_waiters_mutex;
  std::set<Wake*> m_waiters;
  std::atomic<bool> m_shut_down{false};
  std::condition_variable m_waiters_changed;
  friend class VirtualClock;
};

class RealClock final : public Clock {
 public:
  Duration now() const override;
  std::int64_t unix_seconds() const override;

 protected:
  void block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
             Duration deadline) override;
};

// Time stands still until advance() moves it; sleeping threads wake when their deadline passes.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t start_unix_seconds = 1'780'000'000);

  Duration now() const override { return Duration(m_now_ms.load()); }
  std::int64_t unix_seconds() const override;

  void advance(Duration by);
  // Blocks (in real time, up to `limit`) until at least `count` threads wait on this clock.
  bool wait_for_waiters(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::size_t waiter_count() const;

 protected:
  void block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
             Duration deadline) override;

 private:
  std::atomic<std::int64_t> m_now_ms{0};
  std::int64_t m_start_unix;
};

}  // namespace mirval
