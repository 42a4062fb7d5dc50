/*
 * Checks an installer by recording the call and handing it to the check a test planned, failing
 * when none is set.
 */
#include "platform/headless/headless_installer_verifier.h"

namespace mirval::platform::headless {

Result<std::string> HeadlessInstallerVerifier::verify(const std::string& path,
                                                      std::string_view signature,
                                                      std::string_view publisher_key) {
  TRY(m_recorder.call("installer.verify", path));
  Check check;
  {
    std::lock_guard lock(m_mutex);
    // Copied under the lock and run without it, so the check may itself call set_check or
    // can_pass.
    check = m_check;
  }
  if (check) return check(path, signature, publisher_key);
  return Error("no installer check was planned");
}

bool HeadlessInstallerVerifier::can_pass() const {
  std::lock_guard lock(m_mutex);
  return static_cast<bool>(m_check);
}

void HeadlessInstallerVerifier::set_check(Check check) {
  std::lock_guard lock(m_mutex);
  m_check = std::move(check);
}

}  // namespace mirval::platform::headless
