#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace mirval::platform {

// The package updates the store offers for this install.
struct StoreUpdates {
  std::uint32_t count = 0;
  // True when any of them is mandatory.
  bool mandatory = false;
};

// The application store of a packaged install. Blocks; run on the pool. `owner_label` names the
// window that owns any store UI; empty for none.
class Store {
 public:
  virtual ~Store() = default;
  virtual Result<StoreUpdates> check_updates(const std::string& owner_label) = 0;
  // Downloads and installs the offered updates: true when the store reports the installation
  // completed, false when there was nothing to install or it did not complete.
  virtual Result<bool> install_updates(const std::string& owner_label) = 0;
};

}  // namespace mirval::platform
