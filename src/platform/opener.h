#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Hands a URL or a file to the desktop's default handler. Any thread.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_path(std::string_view path) = 0;
};

}  // namespace mirval::platform
