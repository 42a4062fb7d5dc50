#pragma once

#include <atomic>
#include <string_view>

#include "common/result.h"

namespace mirval {

// Writes "MIRVAL: <why>: <error>" as one line to standard error, where a desktop session's
// journal collects a program's output. Any thread.
void report_failure(std::string_view why, const Error& error);

// A failure the caller goes on past, named where it is dropped: `why` says what did not happen
// ("the window state was not saved"), so the line in the log can be read without the source.
template <typename T>
void ignore_failure(const Result<T>& result, std::string_view why) {
  if (!result) report_failure(why, result.error());
}

// For a call repeated every few seconds whose failure tends to last (a tray icon the desktop does
// not show): the log gets a line when the call starts failing, none while it goes on failing, and
// a line again only after it has worked in between. Any thread.
class FailureStreak {
 public:
  template <typename T>
  void ignore_failure(const Result<T>& result, std::string_view why) {
    if (result)
      m_failing.store(false, std::memory_order_relaxed);
    else if (!m_failing.exchange(true, std::memory_order_relaxed))
      report_failure(why, result.error());
  }

 private:
  std::atomic<bool> m_failing{false};
};

// Through `streak` where the caller has one, else as ignore_failure: a record looked up at the
// call may not be there yet.
template <typename T>
void ignore_repeated_failure(FailureStreak* streak, const Result<T>& result, std::string_view why) {
  if (streak)
    streak->ignore_failure(result, why);
  else
    ignore_failure(result, why);
}

namespace detail {
// Debug builds end the program here; others report the failure and go on.
void must_failed(const Error& error, const char* expression, const char* file, int line);

template <typename T>
void must(const Result<T>& result, const char* expression, const char* file, int line) {
  if (!result) must_failed(result.error(), expression, file, line);
}
}  // namespace detail

// For a call that fails only when the program itself is wrong (a window it has just built, a
// label it owns): a failure is a fault to be seen in development, not a case to handle.
#define MUST(expression) ::mirval::detail::must((expression), #expression, __FILE__, __LINE__)

}  // namespace mirval
