#pragma once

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

  // Records the call and returns the failure set for its operation.
  Result<void> call(std::string_view operation, std::string_view details = {});

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, std::string, std::less<>> m_failures;
};

}  // namespace mirval::platform::headless
