#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/web_trust.h"

namespace mirval::platform::headless {

// Records "web_trust.extra_cas <file>" and keeps the host filter, so a test can ask which hosts
// the program lets present a certificate of the extra CAs. The file itself is not read.
class HeadlessWebTrust final : public WebTrust {
 public:
  explicit HeadlessWebTrust(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> trust_extra_cas(const std::string& ca_file, TrustedHostFilter for_host) override;

  // The file given, if any.
  std::optional<std::string> ca_file() const;
  // Whether `host` may present a certificate of the extra CAs; false before any were given.
  bool trusts_host(std::string_view host) const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<std::string> m_file;
  TrustedHostFilter m_for_host;
};

}  // namespace mirval::platform::headless
