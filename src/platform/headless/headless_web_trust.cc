/*
 * Records each request to trust extra CAs and, when the recorder lets the call succeed, keeps the
 * file name and host filter under a mutex for the test-side queries.
 */
#include "platform/headless/headless_web_trust.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

Result<void> HeadlessWebTrust::trust_extra_cas(const std::string& ca_file,
                                               TrustedHostFilter for_host) {
  assert_ui_thread();
  // A failure set for this operation returns before anything is stored, so the earlier file and
  // filter stay.
  TRY(m_recorder.call("web_trust.extra_cas", ca_file));
  std::lock_guard lock(m_mutex);
  m_file = ca_file;
  m_for_host = std::move(for_host);
  return {};
}

std::optional<std::string> HeadlessWebTrust::ca_file() const {
  std::lock_guard lock(m_mutex);
  return m_file;
}

bool HeadlessWebTrust::trusts_host(std::string_view host) const {
  std::lock_guard lock(m_mutex);
  return m_for_host && m_for_host(host);
}

}  // namespace mirval::platform::headless
