#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// The desktop's trash (https://specifications.freedesktop.org/trash-spec/latest/): a file or a
// folder with its contents moves there, from where the user can restore it. Never a plain
// delete. Any thread; blocking.
class Trash {
 public:
  virtual ~Trash() = default;
  virtual Result<void> move_to_trash(std::string_view path) = 0;
};

}  // namespace mirval::platform
