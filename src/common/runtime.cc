#include "common/runtime.h"

#include <pthread.h>

namespace mirval {

Runtime::~Runtime() { shut_down(); }

void Runtime::spawn(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  if (m_stopping) return;
  m_queue.push_back(std::move(task));
  if (!m_gate_open) return;
  if (m_idle < m_queue.size()) {
    m_workers.emplace_back([this] { worker(); });
  } else {
    m_cv.notify_one();
  }
}

void Runtime::open_gate() {
  std::lock_guard lock(m_mutex);
  if (m_gate_open || m_stopping) return;
  m_gate_open = true;
  for (std::size_t i = 0; i < m_queue.size(); ++i) m_workers.emplace_back([this] { worker(); });
}

void Runtime::worker() {
  // Named so that top -H, a debugger and a profile tell the pool from the engine's own threads,
  // which carry the process's name.
  pthread_setname_np(pthread_self(), "mirval pool");
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_cv.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (m_stopping) return;
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

void Runtime::shut_down() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
    workers.swap(m_workers);
    m_cv.notify_all();
  }
  for (auto& t : workers) {
    if (t.joinable()) t.join();
  }
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(m_mutex);
  return m_workers.size();
}

}  // namespace mirval
