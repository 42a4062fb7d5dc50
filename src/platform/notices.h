#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Plain desktop notices under the application identifier. Any thread.
class Notices {
 public:
  virtual ~Notices() = default;
  // Text is plain: the backend escapes it for whatever markup its notices take.
  virtual Result<void> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace mirval::platform
