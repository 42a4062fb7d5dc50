#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

// Registration of the program's link scheme for the current user.
class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  virtual Result<void> register_scheme(std::string_view scheme) = 0;
  // Links opened while the program runs arrive here as one list (UI thread).
  virtual void on_open_urls(std::function<void(const std::vector<std::string>& urls)> h) = 0;
};

}  // namespace mirval::platform
