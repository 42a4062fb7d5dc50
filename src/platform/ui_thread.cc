/*
 * In debug builds, keeps the process's UI loop in one atomic pointer, and aborts any function that
 * asserts the UI thread while running off that loop's thread.
 */
#include "platform/ui_thread.h"

#ifndef NDEBUG

#include "platform/event_loop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace mirval::platform {
namespace {

std::atomic<const EventLoop*> g_ui_loop{nullptr};

}  // namespace

void set_ui_loop(const EventLoop* loop) { g_ui_loop.store(loop); }

void forget_ui_loop(const EventLoop* loop) {
  const EventLoop* expected = loop;
  // Clears only while `loop` is still the stored one, so a replaced loop never clears its
  // successor.
  g_ui_loop.compare_exchange_strong(expected, nullptr);
}

void assert_ui_thread(std::source_location where) {
  const EventLoop* loop = g_ui_loop.load();
  if (!loop || loop->is_ui_thread()) return;
  std::fprintf(stderr, "MIRVAL: %s (%s:%u) runs on the UI thread only, entered on thread %d\n",
               where.function_name(), where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(::gettid()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace mirval::platform

#endif
