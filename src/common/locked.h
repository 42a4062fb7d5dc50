#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace mirval {

// A value together with its mutex; the value is reachable only while the lock is held.
template <typename T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : m_value(std::move(value)) {}

  template <typename F>
  decltype(auto) with_lock(F&& f) {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(f)(m_value);
  }
  template <typename F>
  decltype(auto) with_lock(F&& f) const {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(f)(m_value);
  }

  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void set(T value) {
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
  }

 private:
  mutable std::mutex m_mutex;
  T m_value{};
};

// Like Locked, under a read/write lock: many readers or one writer.
template <typename T>
class RwLocked {
 public:
  T get() const {
    std::shared_lock lock(m_mutex);
    return m_value;
  }
  void set(T value) {
    std::unique_lock lock(m_mutex);
    m_value = std::move(value);
  }
  template <typename F>
  decltype(auto) with_write_lock(F&& f) {
    std::unique_lock lock(m_mutex);
    return std::forward<F>(f)(m_value);
  }

 private:
  mutable std::shared_mutex m_mutex;
  T m_value{};
};

}  // namespace mirval
