#include "platform/gtk/gtk_event_loop.h"

#include "platform/ui_thread.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <glib-unix.h>
#include <glib.h>

namespace mirval::platform::gtk {

GtkEventLoop::GtkEventLoop()
    : m_ui_thread(std::this_thread::get_id()), m_main_loop(g_main_loop_new(nullptr, FALSE)) {
  set_ui_loop(this);
}

GtkEventLoop::~GtkEventLoop() {
  forget_ui_loop(this);
  for (unsigned source : m_signal_sources) g_source_remove(source);
  std::lock_guard lock(m_mutex);
  if (m_wake) {
    g_source_destroy(m_wake);
    g_source_unref(m_wake);
    m_wake = nullptr;
  }
  g_main_loop_unref(m_main_loop);
}

void GtkEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (!m_wake) wake_locked();
}

void GtkEventLoop::wake_locked() {
  m_wake = g_idle_source_new();
  g_source_set_priority(m_wake, G_PRIORITY_DEFAULT);
  // The loop outlives its source: the destructor destroys a pending one.
  g_source_set_callback(m_wake, &GtkEventLoop::dispatch, this, nullptr);
  g_source_attach(m_wake, nullptr);
}

int GtkEventLoop::dispatch(void* self) noexcept {
  auto* loop = static_cast<GtkEventLoop*>(self);
  std::function<void()> task;
  {
    std::lock_guard lock(loop->m_mutex);
    g_source_unref(loop->m_wake);
    loop->m_wake = nullptr;
    if (loop->m_queue.empty()) return G_SOURCE_REMOVE;
    task = std::move(loop->m_queue.front());
    loop->m_queue.pop_front();
    // GLib does not dispatch a source again while it runs, so a task that opens a modal dialog
    // would hold back the tasks behind it until the dialog closed: they get a source of their
    // own first, which the dialog's nested loop dispatches.
    if (!loop->m_queue.empty()) loop->wake_locked();
  }
  task();
  return G_SOURCE_REMOVE;
}

bool GtkEventLoop::is_ui_thread() const { return std::this_thread::get_id() == m_ui_thread; }

int GtkEventLoop::run() {
  {
    std::lock_guard lock(m_mutex);
    if (m_exit_code) return *m_exit_code;
  }
  g_main_loop_run(m_main_loop);
  std::lock_guard lock(m_mutex);
  return m_exit_code.value_or(0);
}

void GtkEventLoop::exit(int code) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_exit_code) m_exit_code = code;
  }
  // Inside a loop of its own that a modal dialog runs within this one, this loop could not return
  // before the person answers the dialog: the process ends here instead, as it would once the
  // loop had returned (the program tears nothing down at its end).
  if (is_ui_thread() && g_main_depth() > 1) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  g_main_loop_quit(m_main_loop);
  // A quit before the loop runs would be lost; the queued one ends it once it does.
  post([this] { g_main_loop_quit(m_main_loop); });
}

void GtkEventLoop::on_end_requested(std::function<void()> handler) {
  m_end_requested = std::move(handler);
  if (!m_signal_sources.empty()) return;
  // GLib turns each signal into a source of this loop, so the handler runs on the UI thread.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    m_signal_sources.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) noexcept -> gboolean {
          auto* loop = static_cast<GtkEventLoop*>(self);
          if (loop->m_end_requested) loop->m_end_requested();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

}  // namespace mirval::platform::gtk
