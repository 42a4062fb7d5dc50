#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

// Starting the program when the user signs in.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<void> enable(const std::vector<std::string>& args) = 0;
  virtual Result<void> disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace mirval::platform
