#pragma once

#include <source_location>

namespace mirval::platform {

class EventLoop;

// The thread rule, checked in debug builds: the event loop of the running program is the
// process's UI loop, and a function that may run only on its thread calls assert_ui_thread()
// first. Other builds keep no loop and check nothing.
#ifdef NDEBUG
inline void set_ui_loop(const EventLoop*) {}
inline void forget_ui_loop(const EventLoop*) {}
inline void assert_ui_thread(std::source_location = std::source_location::current()) {}
#else
// `loop` is the UI loop from now on, in place of any before it.
void set_ui_loop(const EventLoop* loop);
// A loop going away stops being the UI loop; one that another has replaced changes nothing.
void forget_ui_loop(const EventLoop* loop);
// Off the UI loop's thread, names the function entered and the thread, and aborts. Without a
// UI loop (a test of a part on its own) nothing is checked.
void assert_ui_thread(std::source_location where = std::source_location::current());
#endif

}  // namespace mirval::platform
