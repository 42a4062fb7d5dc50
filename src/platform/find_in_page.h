#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// The web view's own search over its page. UI thread.
class FindInPage {
 public:
  virtual ~FindInPage() = default;
  // Opens the window's find bar with an empty term; matches are highlighted as the person types.
  virtual Result<void> open(std::string_view window_label) = 0;
};

}  // namespace mirval::platform
