/*
 * Keeps a mutex-guarded queue of closures that runs when a test pumps it or inside run(), which
 * blocks until work arrives or an exit code is set. Whichever thread last pumped or ran the loop
 * counts as its UI thread.
 */
#include "platform/headless/headless_event_loop.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

HeadlessEventLoop::HeadlessEventLoop(Recorder& recorder)
    : m_recorder(recorder), m_ui_thread(std::this_thread::get_id()) {
  set_ui_loop(this);
}

HeadlessEventLoop::~HeadlessEventLoop() { forget_ui_loop(this); }

void HeadlessEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(task));
  m_cv.notify_all();
}

bool HeadlessEventLoop::is_ui_thread() const {
  std::lock_guard lock(m_mutex);
  return std::this_thread::get_id() == m_ui_thread;
}

std::size_t HeadlessEventLoop::pump() {
  std::size_t ran = 0;
  std::unique_lock lock(m_mutex);
  m_ui_thread = std::this_thread::get_id();
  while (!m_queue.empty()) {
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    // Unlocked while the task runs so it can post or exit; tasks posted meanwhile run in the same
    // pump, which returns only once the queue is empty.
    lock.unlock();
    task();
    ++ran;
    lock.lock();
  }
  return ran;
}

std::size_t HeadlessEventLoop::pending() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

int HeadlessEventLoop::run() {
  std::unique_lock lock(m_mutex);
  m_ui_thread = std::this_thread::get_id();
  for (;;) {
    m_cv.wait(lock, [&] { return m_exit_code.has_value() || !m_queue.empty(); });
    // The exit code is checked before the queue, so work still queued when exit is called never
    // runs in this loop.
    if (m_exit_code) return *m_exit_code;
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void HeadlessEventLoop::exit(int code) {
  m_recorder.record("app.exit " + std::to_string(code));
  std::lock_guard lock(m_mutex);
  // Only the first exit code is kept, though each call is recorded.
  if (!m_exit_code) m_exit_code = code;
  m_cv.notify_all();
}

void HeadlessEventLoop::on_end_requested(std::function<void()> handler) {
  std::lock_guard lock(m_mutex);
  m_end_requested = std::move(handler);
}

void HeadlessEventLoop::request_end() {
  std::function<void()> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_end_requested;
  }
  // Posted rather than called, so the handler runs when the loop is next pumped or run.
  if (handler) post(std::move(handler));
}

std::optional<int> HeadlessEventLoop::exit_code() const {
  std::lock_guard lock(m_mutex);
  return m_exit_code;
}

}  // namespace mirval::platform::headless
