#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

// One task of the program's launcher entry (taskbar, dock, Start menu): it starts the program
// again with `arguments` after the program's own path.
struct JumpTask {
  // A short name of ASCII letters, digits and "-", unique in the list.
  std::string id;
  std::string title;
  std::vector<std::string> arguments;

  bool operator==(const JumpTask&) const = default;
};

// The tasks the desktop offers for the program. UI thread.
class JumpList {
 public:
  virtual ~JumpList() = default;
  // Replaces the whole list; on failure the list shown so far stays.
  virtual Result<void> set_tasks(const std::vector<JumpTask>& tasks) = 0;
};

}  // namespace mirval::platform
