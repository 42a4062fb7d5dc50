#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirval {

// The async runtime: detached tasks on a pool that grows when every worker is busy, since
// background loops and blocking calls hold a worker for a long time.
//
// Tasks spawned before open_gate() wait for it: start-up opens the gate once setup has
// returned, so no task looks up a state record before it is registered.
class Runtime {
 public:
  Runtime() = default;
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Any thread.
  void spawn(std::function<void()> task);
  void open_gate();

  // Drops queued tasks and joins the workers; running tasks must end by themselves (the
  // program's loops end when the clock is shut down).
  void shut_down();

  std::size_t worker_count() const;

 private:
  void worker();

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_workers;
  std::size_t m_idle = 0;
  bool m_gate_open = false;
  bool m_stopping = false;
};

}  // namespace mirval
