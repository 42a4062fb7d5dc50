#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/event_loop.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

// The UI queue runs only when a test pumps it, or on the thread that calls run().
class HeadlessEventLoop final : public EventLoop {
 public:
  // Becomes the process's UI loop (platform/ui_thread.h). The thread that makes it is its UI
  // thread until another pumps or runs it.
  explicit HeadlessEventLoop(Recorder& recorder);
  ~HeadlessEventLoop() override;
  void post(std::function<void()> task) override;
  bool is_ui_thread() const override;
  int run() override;
  void exit(int code) override;
  void on_end_requested(std::function<void()> handler) override;

  // As the desktop asks the program to end: queues the registered handler.
  void request_end();

  // Runs queued work on the calling thread, which counts as the UI thread while it does, until
  // the queue is empty. Returns the number of closures run.
  std::size_t pump();
  std::size_t pending() const;
  std::optional<int> exit_code() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_queue;
  std::thread::id m_ui_thread;
  std::optional<int> m_exit_code;
  std::function<void()> m_end_requested;
};

}  // namespace mirval::platform::headless
