#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Which hosts may present a certificate of the extra CAs; hosts in their parsed form.
using TrustedHostFilter = std::function<bool(std::string_view host)>;

// Server certificates the web views accept beyond the system's trust store. Checking is never
// turned off: a certificate the system store refuses is accepted only for a host `for_host`
// allows, and only when it verifies for that host against the extra CAs.
class WebTrust {
 public:
  virtual ~WebTrust() = default;

  // Once, at start-up, before any window loads: the CA certificates of the PEM file `ca_file`.
  // Fails when the file cannot be read or holds no certificate. UI thread.
  virtual Result<void> trust_extra_cas(const std::string& ca_file, TrustedHostFilter for_host) = 0;
};

}  // namespace mirval::platform
