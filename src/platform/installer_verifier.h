#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Checks a downloaded installer against the detached signature published beside it before it
// may be installed. Blocks; run on the pool.
class InstallerVerifier {
 public:
  virtual ~InstallerVerifier() = default;
  // Succeeds only when `signature`, the text of the signature file published beside the
  // installer, is a valid signature of the file at `path` by `publisher_key`; the value is the
  // signature's trusted comment, which the key signed too.
  virtual Result<std::string> verify(const std::string& path, std::string_view signature,
                              std::string_view publisher_key) = 0;
  // False when no installer can pass here at all (the platform cannot check signatures), so
  // there is no point in downloading one.
  virtual bool can_pass() const = 0;
};

}  // namespace mirval::platform
