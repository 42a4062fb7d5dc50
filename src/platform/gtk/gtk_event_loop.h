#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/event_loop.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace mirval::platform::gtk {

// The UI thread is the thread that made the loop (the one that initialised GTK), and the loop is
// the process's UI loop (platform/ui_thread.h) from then on. Posted work runs in order, one task
// per dispatch of a GLib source at default priority, so posting from the UI thread always queues
// and a task that runs a nested loop (a modal dialog) does not hold back those behind it.
class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop();
  ~GtkEventLoop() override;
  GtkEventLoop(const GtkEventLoop&) = delete;
  GtkEventLoop& operator=(const GtkEventLoop&) = delete;

  void post(std::function<void()> task) override;
  bool is_ui_thread() const override;
  int run() override;
  void exit(int code) override;
  void on_end_requested(std::function<void()> handler) override;

  // Any thread. Runs `f` on the UI thread and returns its result: in place on the UI thread,
  // otherwise posted and awaited. GTK may only be touched from the UI thread.
  template <typename F>
  std::invoke_result_t<F> call(F&& f) {
    using R = std::invoke_result_t<F>;
    if (is_ui_thread()) return f();
    std::promise<R> done;
    auto result = done.get_future();
    post([&] {
      if constexpr (std::is_void_v<R>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    return result.get();
  }

 private:
  static int dispatch(void* self) noexcept;
  // Attaches a new wake source; m_mutex is held.
  void wake_locked();

  const std::thread::id m_ui_thread;
  GMainLoop* m_main_loop;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
  GSource* m_wake = nullptr;  // the pending wake, if any
  std::optional<int> m_exit_code;
  std::function<void()> m_end_requested;
  std::vector<unsigned> m_signal_sources;
};

}  // namespace mirval::platform::gtk
