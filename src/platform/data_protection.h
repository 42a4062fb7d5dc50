#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

struct Unsealed {
  std::string plain;
  // Opened with a key that is being retired: the owner of the sealed bytes seals `plain` again
  // with protect, stores that in their place, and then calls drop_retired_key.
  bool reseal = false;
};

// Seals secrets for the current user, so a stored copy opens only for the user who sealed it.
// The sealed form is opaque bytes, stored whole. Any thread.
class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual Result<std::string> protect(std::string_view plain) = 0;
  // Fails when the bytes were not sealed for this user or were changed since.
  virtual Result<Unsealed> unprotect(std::string_view sealed) = 0;
  // Forgets the retired key once what it sealed was sealed again and stored.
  virtual void drop_retired_key() = 0;
};

}  // namespace mirval::platform
