#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Checks a downloaded installer's signature before it may run. Blocks; run on the pool.
class InstallerVerifier {
 public:
  virtual ~InstallerVerifier() = default;
  // Succeeds only when the file at `path` carries a valid signature whose signer is
  // `publisher`; a platform that cannot check signatures always fails.
  virtual Result<void> verify(const std::string& path, std::string_view publisher) = 0;
  // False when no installer can pass here at all (the platform cannot check signatures), so
  // there is no point in downloading one.
  virtual bool can_pass() const = 0;
};

}  // namespace mirval::platform
