#pragma once

#include <functional>

namespace mirval::platform {

// The UI thread's event loop.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Any thread. Always queues, even on the UI thread: work posted during setup runs after setup.
  virtual void post(std::function<void()> task) = 0;
  // Any thread.
  virtual bool is_ui_thread() const = 0;
  // UI thread. Runs until exit() is called; returns the exit code.
  virtual int run() = 0;
  // Any thread. Ends run() with `code`.
  virtual void exit(int code) = 0;
  // Once, at start-up. The desktop asks the program to end (a termination, interrupt or hang-up
  // signal, as at the end of the session): `handler` runs on the UI thread, never in a signal
  // handler.
  virtual void on_end_requested(std::function<void()> handler) = 0;
};

}  // namespace mirval::platform
