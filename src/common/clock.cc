/*
 * Waits are built from a per-waiter Wake (mutex, condition variable, pending flag) and a Clock
 * that records each Wake being waited on, so advancing virtual time or shutting down can reach
 * every blocked thread. The subclass supplies block(): the real clock sleeps to a steady_clock
 * deadline, the virtual one until notified.
 */
#include "common/clock.h"

#include <utility>

namespace mirval {

void Wake::notify() {
  std::lock_guard lock(m_mutex);
  m_pending = true;
  m_cv.notify_all();
}

bool Wake::take() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_pending, false);
}

// Example: now 1000 ms and timeout 500 give a deadline of 1500; on a virtual clock advance(400)
// wakes the thread, 1400 falls short and it blocks again; a later advance(100) ends the wait with
// TimedOut.
WaitResult Clock::wait_for(Wake& wake, Duration timeout) {
  const Duration deadline = now() + timeout;
  {
    std::lock_guard lock(m_waiters_mutex);
    // Registering before the loop lets notify_waiters reach this wake; the notify on
    // m_waiters_changed is what wait_for_waiters watches.
    m_waiters.insert(&wake);
    m_waiters_changed.notify_all();
  }
  WaitResult result;
  {
    std::unique_lock lock(wake.m_mutex);
    for (;;) {
      // Shut-down is checked before a pending wake, so a shut-down clock ends the wait even while
      // a wake is pending.
      if (m_shut_down.load()) {
        result = WaitResult::ShutDown;
        break;
      }
      if (wake.m_pending) {
        wake.m_pending = false;
        result = WaitResult::Woken;
        break;
      }
      if (now() >= deadline) {
        result = WaitResult::TimedOut;
        break;
      }
      // The wake's mutex is held from the checks into the wait, and notifiers take it too, so no
      // notify falls between a check and the block.
      block(lock, wake.m_cv, deadline);
    }
  }
  {
    std::lock_guard lock(m_waiters_mutex);
    m_waiters.erase(&wake);
    m_waiters_changed.notify_all();
  }
  return result;
}

bool Clock::sleep_for(Duration duration) {
  // Nothing else holds this Wake, so only the time passing or a shut-down ends the wait.
  Wake never;
  return wait_for(never, duration) != WaitResult::ShutDown;
}

void Clock::shut_down() {
  m_shut_down.store(true);
  notify_waiters();
}

void Clock::notify_waiters() {
  std::lock_guard lock(m_waiters_mutex);
  for (Wake* wake : m_waiters) {
    std::lock_guard wake_lock(wake->m_mutex);
    wake->m_cv.notify_all();
  }
}

Clock::Duration RealClock::now() const {
  return std::chrono::duration_cast<Duration>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t RealClock::unix_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void RealClock::block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      Duration deadline) {
  auto target = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
  cv.wait_until(lock, target);
}

VirtualClock::VirtualClock(std::int64_t start_unix_seconds) : m_start_unix(start_unix_seconds) {}

std::int64_t VirtualClock::unix_seconds() const { return m_start_unix + m_now_ms.load() / 1000; }

void VirtualClock::advance(Duration by) {
  m_now_ms.fetch_add(by.count());
  notify_waiters();
}

void VirtualClock::block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         Duration) {
  // The deadline goes unused: virtual time moves only in advance(), which notifies each waiter to
  // re-check.
  cv.wait(lock);
}

bool VirtualClock::wait_for_waiters(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_waiters_mutex);
  return m_waiters_changed.wait_for(lock, limit, [&] { return m_waiters.size() >= count; });
}

std::size_t VirtualClock::waiter_count() const {
  std::lock_guard lock(m_waiters_mutex);
  return m_waiters.size();
}

}  // namespace mirval
