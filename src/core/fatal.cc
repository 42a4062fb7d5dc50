/*
 * Prints a fatal message and aborts, first passing the message to any installed handler. The
 * handler is copied under the mutex and run outside it, so a throwing handler leaves the lock
 * free.
 */
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace mirval {
namespace {

std::mutex g_mutex;
FatalHandler g_handler;

}  // namespace

void fatal_exit(std::string_view message) {
  FatalHandler handler;
  {
    std::lock_guard lock(g_mutex);
    handler = g_handler;
  }
  if (handler) handler(message);
  std::string line(message);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::abort();
}

FatalHandler set_fatal_handler(FatalHandler handler) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_handler, std::move(handler));
}

}  // namespace mirval
