#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// The desktop's clipboard. UI thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with plain UTF-8 text.
  virtual Result<void> set_text(std::string_view text) = 0;
};

}  // namespace mirval::platform
