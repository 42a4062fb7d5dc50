#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"

namespace mirval {

struct ChildOutput {
  // The exit status, or -1 when a signal ended it.
  int status = -1;
  std::string out;
};

// Runs `argv` (argv[0] looked up in PATH) with no input and standard error discarded, and
// waits for it; at most `max_out` bytes of its standard output are kept, the rest is read and
// dropped. Fails only when it cannot be started. Blocks; run on the pool.
Result<ChildOutput> run_child(const std::vector<std::string>& argv, std::size_t max_out);

}  // namespace mirval
