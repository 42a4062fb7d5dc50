#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval::platform::headless {

// The call record shared by every headless component: each call appends one line
// ("<operation> <details>") in order, and a test can make any operation fail.
class Recorder {
 public:
  void record(std::string line);
  std::vector<std::string> calls() const;
  // Calls whose line starts with `prefix`.
  std::vector<std::string> calls_starting(std::string_view prefix) const;
  void clear();

  // Makes every later call of `operation` (such as "tray.create") fail with `message`.
  void fail(std::string operation, std::string message);
  void unfail(const std::string& operation);
  // The failure set for `operation`, if any.
  std::optional<Error> failure(std::string_view operation) const;

  // Runs `hook` once, at the next call of `operation` (through call() or record()), after
  // recording it and before the call goes on: a test's way to make something happen at an exact
  // point inside an operation. The hook runs on the calling thread with no lock of the recorder
  // held.
  void once_at(std::string operation, std::function<void()> hook);

  // Records the call and returns the failure set for its operation.
  Result<void> call(std::string_view operation, std::string_view details = {});

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, std::string, std::less<>> m_failures;
  std::multimap<std::string, std::function<void()>, std::less<>> m_hooks;
};

}  // namespace mirval::platform::headless
