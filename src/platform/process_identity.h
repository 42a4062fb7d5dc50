#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// The identity by which the desktop groups the program's windows and toasts.
class ProcessIdentity {
 public:
  virtual ~ProcessIdentity() = default;
  virtual Result<void> set_app_user_model_id(std::string_view id) = 0;
  // True when the program runs as a packaged store install.
  virtual bool is_packaged() = 0;
};

}  // namespace mirval::platform
