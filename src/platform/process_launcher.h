#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

// Starts other programs. Any thread.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `program` as a new process with exactly `args` after its name, straight from the
  // argument vector (no shell), without a console and without waiting for it.
  virtual Result<void> spawn_detached(const std::string& program,
                                      const std::vector<std::string>& args) = 0;
};

}  // namespace mirval::platform
