#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Seals secrets for the current user, so a stored copy opens only for the user who sealed it.
// The sealed form is opaque bytes, stored whole. Any thread.
class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual Result<std::string> protect(std::string_view plain) = 0;
  // Fails when the bytes were not sealed for this user or were changed since.
  virtual Result<std::string> unprotect(std::string_view sealed) = 0;
};

}  // namespace mirval::platform
