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
  // The newest version of the program's package among them; empty when none is named.
  std::string version;
};

// The application store: the system's package manager, which owns a packaged install and
// installs a verified package file for any other. Blocks; run on the pool. `owner_label` names the
// window that owns any store UI; empty for none.
class Store {
 public:
  virtual ~Store() = default;
  virtual Result<StoreUpdates> check_updates(const std::string& owner_label) = 0;
  // Downloads and installs the offered updates: true when the store reports the installation
  // completed, false when there was nothing to install or it did not complete.
  virtual Result<bool> install_updates(const std::string& owner_label) = 0;
  // False when no store answers here at all, so there is nothing to ask.
  virtual bool present() = 0;
  // Installs the package file at `path`, which the caller has verified; succeeds when the store
  // reports it installed.
  virtual Result<void> install_package_file(const std::string& path) = 0;
};

}  // namespace mirval::platform
